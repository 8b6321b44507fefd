#include "platform/IcmpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ksx::sock {

// SO_RCVTIMEO ends a blocked receive with EAGAIN.
const int kErrTimedOut = EAGAIN;

int SocketLastError() {
    return errno;
}

bool ResolveHost(const char* name, HostAddress* out, int* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        *error = rc != 0 ? rc : EAI_NONAME;
        return false;
    }
    out->family = result->ai_family == AF_INET ? kFamilyIPv4 : result->ai_family;
    if (result->ai_family == AF_INET) {
        out->addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(result);
    return true;
}

std::string AddressToString(std::uint32_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "";
}

Socket OpenIcmpSocket(bool* headerIncluded) {
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s >= 0) {
        *headerIncluded = true;
        return s;
    }
    int rawError = errno;
    s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s >= 0) {
        *headerIncluded = false;
        return s;
    }
    // Report why the raw socket was refused; that is the one the probe wants.
    errno = rawError;
    return kInvalidSocket;
}

bool SetReceiveTimeout(Socket s, unsigned milliseconds) {
    timeval tv{static_cast<time_t>(milliseconds / 1000),
               static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

int SendTo(Socket s, const void* data, std::size_t length, std::uint32_t addr) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = 0;
    to.sin_addr.s_addr = addr;
    ssize_t n = sendto(s, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? -1 : static_cast<int>(n);
}

int ReceiveFrom(Socket s, void* buffer, std::size_t capacity, std::uint32_t* fromAddr) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n;
    do {
        n = recvfrom(s, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    *fromAddr = from.sin_addr.s_addr;
    return static_cast<int>(n);
}

void CloseSocket(Socket s) {
    if (s >= 0)
        close(s);
}

}  // namespace ksx::sock
