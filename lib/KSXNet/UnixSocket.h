// SPDX-License-Identifier: Apache-2.0
// The Unix stream sockets of the RPC protocol: connecting, listening, and
// the peer's user id, which both ends check.
#pragma once

#include <sys/types.h>

#include <string>

namespace ksxnet {

// A non-blocking, close-on-exec socket connected to path ("@name": the
// abstract namespace); -1 with errno set on failure (ENAMETOOLONG for a
// path that does not fit an address).
int ConnectUnix(const std::string& path);

// A non-blocking listening socket at path. A socket file left behind by a
// service that is gone is replaced; a live one, or a file of another kind,
// is left alone and fails with EADDRINUSE or EEXIST. why gets the reason.
int ListenUnix(const std::string& path, std::string& why);

// The user id of the process at the other end; false when unknown.
bool PeerUid(int fd, uid_t& uid);

// Reads or writes what the socket takes now: the count, 0 for the end of
// the stream (reads), -1 with errno (EAGAIN when nothing can move).
long ReadSome(int fd, void* buffer, std::size_t size);
long WriteSome(int fd, const void* data, std::size_t size);

void CloseSocket(int fd);

}  // namespace ksxnet
