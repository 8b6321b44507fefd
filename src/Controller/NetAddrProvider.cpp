#include "Controller/NetAddrProvider.h"

#include <cstring>

#include "log/LogPrint.h"
#include "platform/IcmpSocket.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "report/UsageReporter.h"

using ksx_core_log::log_print;
namespace sock = ksx::sock;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;
constexpr int kTries = 4;
constexpr DWORD kSleepBeforeReceive = 18;
constexpr unsigned kReceiveTimeout = 1000;
constexpr int kReceiveBufferSize = 512;
// A reply counts when it is at least this long, IP header included.
constexpr int kMinAnswerSize = 32;
// The datagram socket hands replies over without their IP header.
constexpr int kIpHeaderSize = 20;

void PutLittleEndian16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::uint16_t NetAddrProvider::CheckSum(const std::uint8_t* pBuf, int nLen) {
    std::uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < nLen; i += 2) sum += static_cast<std::uint32_t>(pBuf[i] | (pBuf[i + 1] << 8));
    if (i < nLen) sum += pBuf[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void NetAddrProvider::BuildEchoRequest(std::uint8_t (&request)[kEchoRequestSize],
                                       std::uint16_t usIdentifier, std::uint16_t usSequence,
                                       std::uint32_t unTimeStamp) {
    request[0] = 8;  // echo request
    request[1] = 0;
    PutLittleEndian16(request + 2, 0);
    PutLittleEndian16(request + 4, usIdentifier);
    PutLittleEndian16(request + 6, usSequence);
    PutLittleEndian16(request + 8, static_cast<std::uint16_t>(unTimeStamp));
    PutLittleEndian16(request + 10, static_cast<std::uint16_t>(unTimeStamp >> 16));
    request[12] = 0x45;
    PutLittleEndian16(request + 2, CheckSum(request, kEchoRequestSize));
}

int NetAddrProvider::DoPing(std::uint32_t unAddr) {
    bool bHeaderIncluded = false;
    sock::Socket s = sock::OpenIcmpSocket(&bHeaderIncluded);
    if (s == sock::kInvalidSocket) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "NetAddrProvider::DoPingCreate Socket Error, code = %d\n",
                  sock::SocketLastError());
        return -1;
    }
    sock::SetReceiveTimeout(s, kReceiveTimeout);

    const auto usIdentifier = static_cast<std::uint16_t>(GetCurrentProcessId());
    std::uint8_t request[kEchoRequestSize] = {};
    std::uint8_t reply[kReceiveBufferSize];
    for (int nTry = 0; nTry < kTries; ++nTry) {
        const DWORD unStart = GetTickCount();
        BuildEchoRequest(request, usIdentifier, static_cast<std::uint16_t>(nTry), unStart);
        if (sock::SendTo(s, request, sizeof request, unAddr) < 0) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::DoPingsendto Error, code = %d\n", sock::SocketLastError());
            sock::CloseSocket(s);
            return -1;
        }
        Sleep(kSleepBeforeReceive);

        int nReceived;
        std::uint32_t unFrom = 0;
        do {
            nReceived = sock::ReceiveFrom(s, reply, sizeof reply, &unFrom);
            if (nReceived < 0) {
                int nError = sock::SocketLastError();
                if (nError == sock::kErrTimedOut) {
                    log_print(kLogLevel, __FILE__, kLogModule,
                              "NetAddrProvider::DoPingrecvfrom Error, WSAETIMEDOUT \n");
                } else {
                    log_print(kLogLevel, __FILE__, kLogModule,
                              "NetAddrProvider::DoPingrecvfrom Error, code = %d\n", nError);
                }
                sock::CloseSocket(s);
                return -1;
            }
        } while (unFrom != unAddr);

        const int nElapsed = static_cast<int>(GetTickCount() - unStart);
        const int nLength = bHeaderIncluded ? nReceived : nReceived + kIpHeaderSize;
        if (nLength >= kMinAnswerSize) {
            sock::CloseSocket(s);
            log_print(kLogLevel, __FILE__, kLogModule, "NetAddrProvider::DoPing nTime = %d\n",
                      nElapsed);
            return nElapsed;
        }
    }
    sock::CloseSocket(s);
    log_print(kLogLevel, __FILE__, kLogModule, "NetAddrProvider::DoPing Max Tries \n");
    return -1;
}

int NetAddrProvider::Ping(std::string strHost) {
    sock::HostAddress host;
    int nError = 0;
    if (!sock::ResolveHost(strHost.c_str(), &host, &nError)) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "NetAddrProvider::Ping gethostbyname Error, code = %d\n", nError);
        return -1;
    }
    if (host.family != sock::kFamilyIPv4) return -1;

    const int nTime = DoPing(host.addr);
    const std::wstring text = ksx::NarrowToWide(strHost + ":" + std::to_string(nTime));
    UsageReporter::Instance().ReportEventText(1, 1901, 1, text.c_str());
    log_print(kLogLevel, __FILE__, kLogModule, "NetAddrProvider::Ping DoPing %s(%s) : 0x%x\n",
              strHost.c_str(), sock::AddressToString(host.addr).c_str(),
              static_cast<unsigned>(nTime));
    return nTime;
}
