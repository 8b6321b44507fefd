// SPDX-License-Identifier: Apache-2.0
// A bound, listening TCP socket for one --listen address.
#pragma once

#include <string>

#include "ListenAddress.h"

namespace ksxserver {

// The socket's descriptor (close-on-exec), or -1 with the reason. Every
// address of both families is one IPv6 socket that also takes IPv4, or an
// IPv4 socket where the host has no IPv6; an IPv6 address given alone takes
// IPv6 only, so that "0.0.0.0:P" and "[::]:P" can be listened on side by
// side. *pBound is the address with the port the kernel gave.
int OpenListenSocket(const ListenAddress& address, ListenAddress* pBound, std::string* pError);

}  // namespace ksxserver
