// SPDX-License-Identifier: Apache-2.0
#include "CSpeedTestServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ListenSocket.h"
#include "RandomBlock.h"
#include "ServerRoutes.h"

namespace ksxserver {

// What one request has done so far; libmicrohttpd keeps it for us between
// the calls of one request.
struct CSpeedTestServer::Request {
    Endpoint m_endpoint = Endpoint::kNotFound;
    std::string m_strClient;
    std::string m_strMethod;
    std::uint64_t m_nBodyBytes = 0;
    // The download's size once its answer is queued.
    std::uint64_t m_nSentBytes = 0;
    unsigned m_nStatus = 0;
    bool m_bAnswered = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

namespace {

using Request = CSpeedTestServer::Request;

// Each thread of the pool runs its own epoll; more than this gains nothing
// on the streams of one test and costs memory per thread.
constexpr unsigned kMaxThreads = 16;
// Connections one thread may accept before it looks at the count again.
constexpr unsigned kAcceptBurst = 32;

// Every answer: never cached by a browser or a proxy on the way (a cached
// download or ping would measure the cache), and readable by a browser's
// client served from another origin.
void AddCommonHeaders(MHD_Response* pResponse) {
    MHD_add_response_header(pResponse, "Cache-Control",
                            "no-store, no-cache, must-revalidate, max-age=0, s-maxage=0");
    MHD_add_response_header(pResponse, "Pragma", "no-cache");
    MHD_add_response_header(pResponse, "Access-Control-Allow-Origin", "*");
    MHD_add_response_header(pResponse, "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    MHD_add_response_header(pResponse, "Access-Control-Allow-Headers",
                            "Content-Encoding, Content-Type");
}

MHD_Result Answer(MHD_Connection* pConnection, Request* pRequest, unsigned nStatus,
                  MHD_Response* pResponse) {
    if (pResponse == nullptr)
        return MHD_NO;
    AddCommonHeaders(pResponse);
    pRequest->m_nStatus = nStatus;
    pRequest->m_bAnswered = true;
    const MHD_Result result = MHD_queue_response(pConnection, nStatus, pResponse);
    MHD_destroy_response(pResponse);
    return result;
}

MHD_Response* TextResponse(const std::string& strText, const char* pszType) {
    MHD_Response* pResponse = MHD_create_response_from_buffer(
        strText.size(), const_cast<char*>(strText.data()), MHD_RESPMEM_MUST_COPY);
    if (pResponse != nullptr)
        MHD_add_response_header(pResponse, "Content-Type", pszType);
    return pResponse;
}

MHD_Result AnswerText(MHD_Connection* pConnection, Request* pRequest, unsigned nStatus,
                      const std::string& strText) {
    return Answer(pConnection, pRequest, nStatus,
                  TextResponse(strText, "text/plain; charset=utf-8"));
}

std::string ClientAddress(MHD_Connection* pConnection) {
    const MHD_ConnectionInfo* pInfo =
        MHD_get_connection_info(pConnection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (pInfo == nullptr || pInfo->client_addr == nullptr)
        return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    const sockaddr* pAddr = pInfo->client_addr;
    if (pAddr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(pAddr)->sin6_addr, text,
                  sizeof text);
    } else if (pAddr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(pAddr)->sin_addr, text,
                  sizeof text);
    }
    return ClientAddressText(text);
}

bool ParseLength(const char* pszValue, std::uint64_t* pLength) {
    if (pszValue == nullptr || *pszValue == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long nValue = std::strtoull(pszValue, &end, 10);
    if (errno != 0 || *end != '\0' || *pszValue == '-')
        return false;
    *pLength = nValue;
    return true;
}

double Seconds(const Request& request) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - request.m_start)
        .count();
}

const char* EndReason(MHD_RequestTerminationCode code) {
    switch (code) {
        case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
            return "timed out";
        case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
            return "server stopping";
        case MHD_REQUEST_TERMINATED_READ_ERROR:
        case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
            return "client went away";
        default:
            return "connection failed";
    }
}

}  // namespace

// libmicrohttpd's entry points, with the server as their closure.
struct ServerCallbacks {
    static MHD_Result OnRequest(void* pCls, MHD_Connection* pConnection, const char* pszUrl,
                                const char* pszMethod, const char* /*pszVersion*/,
                                const char* /*pUploadData*/, size_t* pUploadSize,
                                void** ppState) {
        auto* pServer = static_cast<CSpeedTestServer*>(pCls);
        auto* pRequest = static_cast<Request*>(*ppState);
        if (pRequest == nullptr)
            return Begin(pServer, pConnection, pszUrl, pszMethod, ppState);
        if (*pUploadSize != 0) {
            // The body is counted and dropped as it comes. One that passes the
            // limit without having said its length (chunked) cannot be answered
            // any more in the middle of its body: the connection is closed.
            pRequest->m_nBodyBytes += *pUploadSize;
            *pUploadSize = 0;
            if (pRequest->m_nBodyBytes > pServer->m_options.m_nMaxUploadBytes) {
                pRequest->m_nStatus = MHD_HTTP_CONTENT_TOO_LARGE;
                return MHD_NO;
            }
            return MHD_YES;
        }
        if (pRequest->m_bAnswered)
            return MHD_YES;
        return Finish(pServer, pConnection, pRequest);
    }

    static MHD_Result Begin(CSpeedTestServer* pServer, MHD_Connection* pConnection,
                            const char* pszUrl, const char* pszMethod, void** ppState) {
        auto* pRequest = new Request;
        *ppState = pRequest;
        pRequest->m_endpoint = RouteFor(pszUrl);
        pRequest->m_strMethod = pszMethod;
        pRequest->m_strClient = ClientAddress(pConnection);
        if (pRequest->m_endpoint == Endpoint::kNotFound)
            return AnswerText(pConnection, pRequest, MHD_HTTP_NOT_FOUND, "not found\n");
        if (!EndpointTakesMethod(pRequest->m_endpoint, pszMethod)) {
            MHD_Response* pResponse = TextResponse("method not allowed\n", "text/plain");
            if (pResponse != nullptr)
                MHD_add_response_header(pResponse, "Allow", EndpointAllow(pRequest->m_endpoint));
            return Answer(pConnection, pRequest, MHD_HTTP_METHOD_NOT_ALLOWED, pResponse);
        }
        // A body that says it is too large is refused before any of it is read.
        std::uint64_t nLength = 0;
        if (ParseLength(MHD_lookup_connection_value(pConnection, MHD_HEADER_KIND,
                                                    MHD_HTTP_HEADER_CONTENT_LENGTH),
                        &nLength) &&
            nLength > pServer->m_options.m_nMaxUploadBytes) {
            return AnswerText(pConnection, pRequest, MHD_HTTP_CONTENT_TOO_LARGE,
                              "request body too large\n");
        }
        return MHD_YES;
    }

    static MHD_Result Finish(CSpeedTestServer* pServer, MHD_Connection* pConnection,
                             Request* pRequest) {
        if (pRequest->m_strMethod == "OPTIONS")
            return Answer(pConnection, pRequest, MHD_HTTP_OK, EmptyResponse());
        switch (pRequest->m_endpoint) {
            case Endpoint::kGarbage:
                return Garbage(pServer, pConnection, pRequest);
            case Endpoint::kGetIp:
                return Answer(pConnection, pRequest, MHD_HTTP_OK,
                              TextResponse(GetIpJson(pRequest->m_strClient),
                                           "application/json; charset=utf-8"));
            default:
                return Answer(pConnection, pRequest, MHD_HTTP_OK, EmptyResponse());
        }
    }

    static MHD_Response* EmptyResponse() {
        return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    }

    // ckSize times the same MiB, handed to the kernel straight from the one
    // block (an I/O vector: no copy in user space).
    static MHD_Result Garbage(CSpeedTestServer* pServer, MHD_Connection* pConnection,
                              Request* pRequest) {
        const unsigned nChunks = ChunkCount(
            MHD_lookup_connection_value(pConnection, MHD_GET_ARGUMENT_KIND, "ckSize"),
            pServer->m_options.m_nMaxChunks);
        std::vector<MHD_IoVec> chunks(nChunks);
        for (MHD_IoVec& chunk : chunks) {
            chunk.iov_base = pServer->m_block.data();
            chunk.iov_len = pServer->m_block.size();
        }
        MHD_Response* pResponse =
            MHD_create_response_from_iovec(chunks.data(), nChunks, nullptr, nullptr);
        if (pResponse == nullptr)
            return MHD_NO;
        MHD_add_response_header(pResponse, "Content-Type", "application/octet-stream");
        MHD_add_response_header(pResponse, "Content-Description", "File Transfer");
        MHD_add_response_header(pResponse, "Content-Disposition",
                                "attachment; filename=random.dat");
        MHD_add_response_header(pResponse, "Content-Transfer-Encoding", "binary");
        pRequest->m_nSentBytes = std::uint64_t{nChunks} * pServer->m_block.size();
        return Answer(pConnection, pRequest, MHD_HTTP_OK, pResponse);
    }

    static void OnCompleted(void* pCls, MHD_Connection* /*pConnection*/, void** ppState,
                            MHD_RequestTerminationCode code) {
        auto* pServer = static_cast<CSpeedTestServer*>(pCls);
        auto* pRequest = static_cast<Request*>(*ppState);
        *ppState = nullptr;
        if (pRequest == nullptr)
            return;
        if (!pServer->m_options.m_bQuiet)
            LogTest(pServer, *pRequest, code);
        delete pRequest;
    }

    // One line per download or upload; pings, addresses and refusals of
    // unknown paths are not worth a line each.
    static void LogTest(CSpeedTestServer* pServer, const Request& request,
                        MHD_RequestTerminationCode code) {
        const bool bUpload = request.m_endpoint == Endpoint::kEmpty && request.m_nBodyBytes > 0;
        const bool bDownload =
            request.m_endpoint == Endpoint::kGarbage && request.m_strMethod == "GET";
        if (!bUpload && !bDownload && request.m_nStatus != MHD_HTTP_CONTENT_TOO_LARGE)
            return;
        const double dSeconds = Seconds(request);
        char line[256];
        if (request.m_nStatus == MHD_HTTP_CONTENT_TOO_LARGE) {
            std::snprintf(line, sizeof line, "%s upload refused: body over %llu MiB",
                          request.m_strClient.c_str(),
                          static_cast<unsigned long long>(pServer->m_options.m_nMaxUploadBytes >>
                                                          20));
        } else if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK) {
            std::snprintf(line, sizeof line, "%s %s cut off after %.2f s (%s)",
                          request.m_strClient.c_str(), bUpload ? "upload" : "download", dSeconds,
                          EndReason(code));
        } else {
            const std::uint64_t nBytes = bUpload ? request.m_nBodyBytes : request.m_nSentBytes;
            std::snprintf(line, sizeof line, "%s %s %llu bytes in %.3f s: %.1f Mbit/s",
                          request.m_strClient.c_str(), bUpload ? "upload" : "download",
                          static_cast<unsigned long long>(nBytes), dSeconds,
                          dSeconds > 0 ? static_cast<double>(nBytes) * 8 / dSeconds / 1e6 : 0.0);
        }
        pServer->m_sink(line);
    }

    // The connection limit: a connection past it is closed as soon as it is
    // accepted. The library's own limit would instead stop accepting, and
    // leave the rest waiting in the kernel's queue until their clients give up.
    static MHD_Result OnAccept(void* pCls, const sockaddr* /*pAddr*/, socklen_t /*nLen*/) {
        auto* pServer = static_cast<CSpeedTestServer*>(pCls);
        return pServer->m_nOpen.load(std::memory_order_relaxed) < pServer->m_options.m_nMaxConnections
                   ? MHD_YES
                   : MHD_NO;
    }

    static void OnConnection(void* pCls, MHD_Connection* /*pConnection*/, void** /*ppSocket*/,
                             MHD_ConnectionNotificationCode code) {
        auto* pServer = static_cast<CSpeedTestServer*>(pCls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            pServer->m_nOpen.fetch_add(1, std::memory_order_relaxed);
        } else {
            pServer->m_nOpen.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    __attribute__((format(printf, 2, 0))) static void OnLibraryMessage(void* pCls, const char* pszFormat, va_list args) {
        auto* pServer = static_cast<CSpeedTestServer*>(pCls);
        char text[512];
        std::vsnprintf(text, sizeof text, pszFormat, args);
        std::string strText = text;
        while (!strText.empty() && strText.back() == '\n')
            strText.pop_back();
        pServer->m_sink("libmicrohttpd: " + strText);
    }
};

CSpeedTestServer::CSpeedTestServer(const ServerOptions& options, LogSink sink)
    : m_options(options), m_sink(std::move(sink)) {
    if (m_options.m_listen.empty())
        m_options.m_listen.push_back(ListenAddress{});
}

CSpeedTestServer::~CSpeedTestServer() { Stop(); }

bool CSpeedTestServer::Start(std::string* pError) {
    m_block = MakeRandomBlock();
    if (m_block.empty()) {
        *pError = "the kernel gave no random bytes";
        return false;
    }
    unsigned nThreads = m_options.m_nThreads;
    if (nThreads == 0) {
        nThreads = std::thread::hardware_concurrency();
        nThreads = nThreads == 0 ? 1 : (nThreads > kMaxThreads ? kMaxThreads : nThreads);
    }
    // The library's own limit, shared out among its threads, only backs ours
    // up: a burst of accepts may pass ours by the connections of one batch.
    const unsigned nLibraryLimit = m_options.m_nMaxConnections + kAcceptBurst * nThreads;
    for (const ListenAddress& address : m_options.m_listen) {
        ListenAddress bound;
        const int fd = OpenListenSocket(address, &bound, pError);
        if (fd < 0) {
            Stop();
            return false;
        }
        MHD_Daemon* pDaemon = MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0,
            &ServerCallbacks::OnAccept, this, &ServerCallbacks::OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER,
            &ServerCallbacks::OnLibraryMessage, this, MHD_OPTION_LISTEN_SOCKET, fd,
            MHD_OPTION_THREAD_POOL_SIZE, nThreads, MHD_OPTION_CONNECTION_LIMIT,
            nLibraryLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
            m_options.m_nMaxPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
            m_options.m_nTimeoutSeconds, MHD_OPTION_NOTIFY_COMPLETED,
            &ServerCallbacks::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
            &ServerCallbacks::OnConnection, this, MHD_OPTION_END);
        if (pDaemon == nullptr) {
            close(fd);
            *pError = "cannot serve on " + ListenAddressText(bound);
            Stop();
            return false;
        }
        m_daemons.push_back(pDaemon);
        m_bound.push_back(bound);
    }
    return true;
}

void CSpeedTestServer::Stop() {
    // Each daemon closes its listening socket with it.
    for (MHD_Daemon* pDaemon : m_daemons)
        MHD_stop_daemon(pDaemon);
    m_daemons.clear();
    m_bound.clear();
}

}  // namespace ksxserver
