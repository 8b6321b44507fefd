// SPDX-License-Identifier: Apache-2.0
#include "UploadStream.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace ksxdl {

namespace {

// Feeds a libcurl POST from one shared block of pseudo-random bytes and measures the upload by
// what the peer has acknowledged. libcurl pulls the body through OnRead, which advances
// ullBodyOffset until RestartUploadBody rewinds it. Counting runs apart from that: NewAcked turns
// a connection's running total into increments, and TakeAckedBytes hands them out together with
// what NoteUploadSocketClosing saved from a connection about to close.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// One MiB of pseudo-random bytes, made once: compression on the way cannot
// shrink an upload of them, and making them costs nothing per body.
const std::vector<unsigned char>& RandomBlock() {
    static const std::vector<unsigned char> block = [] {
        std::vector<unsigned char> bytes(kBlockBytes);
        // A xorshift state must not be zero, or it would stay zero for good. The fixed start gives
        // the same block in each run.
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (unsigned char& b : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<unsigned char>(x >> 56);
        }
        return bytes;
    }();
    return block;
}

std::size_t OnRead(char* pBuffer, std::size_t nSize, std::size_t nCount, void* pUser) {
    auto* pState = static_cast<UploadState*>(pUser);
    const std::vector<unsigned char>& block = RandomBlock();
    const std::uint64_t ullLeft = kUploadBodyBytes - pState->ullBodyOffset;
    // The cap keeps the offset from passing kUploadBodyBytes, so ullLeft cannot wrap. With nothing
    // left the result is 0, which libcurl takes as the end of the data.
    std::size_t nWant = static_cast<std::size_t>(std::min<std::uint64_t>(nSize * nCount, ullLeft));
    std::size_t nDone = 0;
    while (nDone < nWant) {
        const std::size_t nAt = static_cast<std::size_t>((pState->ullBodyOffset + nDone) % kBlockBytes);
        // A copy stops at the block's end and goes on from its start: at offset 1048000, 16384
        // bytes are copied as 576 and then 15808.
        const std::size_t nPiece = std::min(nWant - nDone, kBlockBytes - nAt);
        std::memcpy(pBuffer + nDone, block.data() + nAt, nPiece);
        nDone += nPiece;
    }
    pState->ullBodyOffset += nDone;
    return nDone;
}

}  // namespace

UploadState::~UploadState() {
    // libcurl does not copy a header list, so the state must outlive the transfer that uses it.
    curl_slist_free_all(pHeaders);
}

bool ConfigureUpload(CURL* pEasy, UploadState* pState) {
    RandomBlock();
    pState->pHeaders = curl_slist_append(nullptr, "Expect:");
    pState->pHeaders = curl_slist_append(pState->pHeaders, "Content-Type: application/octet-stream");
    return pState->pHeaders != nullptr && curl_easy_setopt(pEasy, CURLOPT_POST, 1L) == CURLE_OK &&
           curl_easy_setopt(pEasy, CURLOPT_READFUNCTION, &OnRead) == CURLE_OK &&
           curl_easy_setopt(pEasy, CURLOPT_READDATA, pState) == CURLE_OK &&
           curl_easy_setopt(pEasy, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(kUploadBodyBytes)) == CURLE_OK &&
           curl_easy_setopt(pEasy, CURLOPT_HTTPHEADER, pState->pHeaders) == CURLE_OK;
}

void RestartUploadBody(UploadState* pState) {
    pState->ullBodyOffset = 0;
}

long long SocketAckedBytes(int nSocket) {
    tcp_info info{};
    socklen_t nLen = sizeof info;
    // A kernel with a shorter tcp_info leaves the field unwritten; nLen shows that, so its initial
    // zero does not pass for a count.
    if (getsockopt(nSocket, IPPROTO_TCP, TCP_INFO, &info, &nLen) != 0 ||
        nLen < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return -1;
    return static_cast<long long>(info.tcpi_bytes_acked);
}

namespace {

// What the socket acknowledged since the last look; a socket other than
// the last one (a new connection) counts from its start.
std::uint64_t NewAcked(UploadState* pState, curl_socket_t nSocket) {
    if (nSocket != pState->nSocket) {
        pState->nSocket = nSocket;
        pState->ullAckedOnSocket = 0;
    }
    const long long llAcked = SocketAckedBytes(nSocket);
    // The mark stays where it was, so a failed look loses nothing: after 5000, a failure and then
    // 8000, the next increment is 3000.
    if (llAcked < 0 || static_cast<std::uint64_t>(llAcked) < pState->ullAckedOnSocket)
        return 0;
    const std::uint64_t ullNew = static_cast<std::uint64_t>(llAcked) - pState->ullAckedOnSocket;
    pState->ullAckedOnSocket = static_cast<std::uint64_t>(llAcked);
    return ullNew;
}

}  // namespace

void NoteUploadSocketClosing(UploadState* pState, curl_socket_t nSocket) {
    pState->ullAckedClosed += NewAcked(pState, nSocket);
    // The system may give the same number to the next socket, which must then count from zero and
    // not from this one's mark.
    pState->nSocket = CURL_SOCKET_BAD;
    pState->ullAckedOnSocket = 0;
}

std::uint64_t TakeAckedBytes(UploadState* pState, curl_socket_t nSocket) {
    std::uint64_t ullNew = pState->ullAckedClosed;
    pState->ullAckedClosed = 0;
    if (nSocket != CURL_SOCKET_BAD)
        ullNew += NewAcked(pState, nSocket);
    return ullNew;
}

}  // namespace ksxdl
