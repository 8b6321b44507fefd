// SPDX-License-Identifier: Apache-2.0
// One address the server listens on, as --listen writes it. Pure.
#pragma once

#include <string>

namespace ksxserver {

struct ListenAddress {
    enum class Family { kAny, kIPv4, kIPv6 };
    // kAny: every address of both families (IPv6 socket that also takes IPv4,
    // or IPv4 alone where the host has no IPv6).
    Family m_family = Family::kAny;
    // The numeric address (no brackets); empty for kAny.
    std::string m_strHost;
    // 0 lets the kernel pick one (the server prints which).
    unsigned short m_nPort = 8080;
};

// "127.0.0.1:8080", "[::1]:8080", ":8080", "*:8080" or "8080" (every
// address). Host names are refused: the server binds what it is told, not
// what a resolver answers today. False with a one-line reason.
bool ParseListenAddress(const std::string& text, ListenAddress* pAddress, std::string* pError);

// How the server names it in its messages: "127.0.0.1:8080", "[::1]:8080", "*:8080".
std::string ListenAddressText(const ListenAddress& address);

}  // namespace ksxserver
