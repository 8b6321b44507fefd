// SPDX-License-Identifier: Apache-2.0
// An upload task's transfer: POST bodies of random bytes, sent again and
// again like a download's file is fetched again, and counted by what the
// peer's kernel has acknowledged. What the transfer library hands to the
// socket is no measure on a slow link: the socket's send buffer takes
// megabytes at once and reads as a burst of speed the link never had.
#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace ksxdl {

// The body of one POST; a re-POST on the same connection follows it.
inline constexpr std::uint64_t kUploadBodyBytes = std::uint64_t{20} << 20;

struct UploadState {
    // The bytes of the current body handed to the library so far.
    std::uint64_t ullBodyOffset = 0;
    // The connection last read, and its acknowledged bytes then; a new
    // connection starts from nothing. A connection's last bytes are read as
    // it closes, and wait here for the next count.
    curl_socket_t nSocket = CURL_SOCKET_BAD;
    std::uint64_t ullAckedOnSocket = 0;
    std::uint64_t ullAckedClosed = 0;
    curl_slist* pHeaders = nullptr;

    ~UploadState();
};

// Makes the transfer a POST of kUploadBodyBytes from the shared random
// block, without waiting for "100 Continue"; false when the library refuses.
bool ConfigureUpload(CURL* pEasy, UploadState* pState);
// Starts the next body (the transfer is about to be added again).
void RestartUploadBody(UploadState* pState);
// The bytes the peer acknowledged since the last call, from the TCP_INFO of
// the transfer's connection (the engine knows it from the library's socket
// callbacks; CURL_SOCKET_BAD while there is none).
std::uint64_t TakeAckedBytes(UploadState* pState, curl_socket_t nSocket);
// The transfer's connection is about to be closed: what it acknowledged
// since the last count is kept for the next one.
void NoteUploadSocketClosing(UploadState* pState, curl_socket_t nSocket);

// The acknowledged payload bytes of a connected TCP socket, or -1 when the
// kernel does not say.
long long SocketAckedBytes(int nSocket);

}  // namespace ksxdl
