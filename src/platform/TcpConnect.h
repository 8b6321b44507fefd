// SPDX-License-Identifier: Apache-2.0
// Times a TCP connection set-up, for ranking mirrors where ICMP echo is
// refused or unanswered. Addresses are IPv4 in network byte order, as
// ResolveHost hands them out, or an IpAddress of either family; the
// connection is closed as soon as it stands, before anything is sent on it.
#pragma once

#include <cstdint>

#include "platform/IcmpSocket.h"

namespace ksx::sock {

// Microseconds from the SYN to the established connection, or -1 with
// *error set: the errno of the refusal (ECONNREFUSED, ENETUNREACH, ...) or
// kErrTimedOut when no answer came within timeoutMs.
long long TimeTcpConnect(std::uint32_t addr, std::uint16_t port, unsigned timeoutMs, int* error);
// The same to an address of either family.
long long TimeTcpConnect(const IpAddress& addr, std::uint16_t port, unsigned timeoutMs, int* error);

}  // namespace ksx::sock
