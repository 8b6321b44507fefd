// SPDX-License-Identifier: Apache-2.0
#include "ListenAddress.h"

#include <arpa/inet.h>

#include <charconv>

namespace ksxserver {

namespace {

// Turns one --listen value into a ListenAddress and a ListenAddress back into text for messages.
// ParseListenAddress splits host from port at the closing bracket or the last colon, picks the
// family from that form, then has ParsePort check the number and inet_pton the host. The result is
// built in a local and copied out at the end, so a refused text leaves *pAddress as it was.
// ParsePort wants plain decimal digits up to 65535, with nothing after them.
bool ParsePort(const std::string& text, unsigned short* pPort) {
    unsigned nPort = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, nPort);
    if (text.empty() || ec != std::errc() || ptr != end || nPort > 65535)
        return false;
    *pPort = static_cast<unsigned short>(nPort);
    return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, ListenAddress* pAddress, std::string* pError) {
    ListenAddress address;
    std::string strHost;
    std::string strPort;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // The colon must follow the bracket at once: in "[::1]:8080" the bracket is at 4 and the
        // colon at 5, while "[::1]" and "[::1]8080" are refused.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *pError = "--listen takes [IPV6]:PORT, not " + text;
            return false;
        }
        strHost = text.substr(1, close - 1);
        strPort = text.substr(close + 2);
        address.m_family = ListenAddress::Family::kIPv6;
    } else {
        const size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            strHost = text.substr(0, colon);
            strPort = text.substr(colon + 1);
            // The cut was made at the last colon, so a bare "::1" arrives here as host ":" and
            // port "1"; a colon left in the host gives it away.
            if (strHost.find(':') != std::string::npos) {
                *pError = "--listen takes an IPv6 address in brackets ([::1]:8080), not " + text;
                return false;
            }
        } else {
            strPort = text;
        }
        address.m_family = (strHost.empty() || strHost == "*") ? ListenAddress::Family::kAny
                                                               : ListenAddress::Family::kIPv4;
    }
    if (!ParsePort(strPort, &address.m_nPort)) {
        *pError = "--listen needs a port from 0 to 65535, not " + text;
        return false;
    }
    unsigned char buffer[16];
    // inet_pton serves only as a check here: the bytes in buffer are dropped and the text is kept.
    // kAny skips both branches, so its m_strHost stays empty even when "*" was written.
    if (address.m_family == ListenAddress::Family::kIPv4) {
        if (inet_pton(AF_INET, strHost.c_str(), buffer) != 1) {
            *pError = "--listen takes a numeric IPv4 or IPv6 address, not " + strHost;
            return false;
        }
        address.m_strHost = strHost;
    } else if (address.m_family == ListenAddress::Family::kIPv6) {
        if (inet_pton(AF_INET6, strHost.c_str(), buffer) != 1) {
            *pError = "--listen takes a numeric IPv6 address in brackets, not " + strHost;
            return false;
        }
        address.m_strHost = strHost;
    }
    *pAddress = address;
    return true;
}

std::string ListenAddressText(const ListenAddress& address) {
    const std::string strPort = ":" + std::to_string(address.m_nPort);
    switch (address.m_family) {
        case ListenAddress::Family::kIPv4:
            return address.m_strHost + strPort;
        case ListenAddress::Family::kIPv6:
            return "[" + address.m_strHost + "]" + strPort;
        case ListenAddress::Family::kAny:
            break;
    }
    return "*" + strPort;
}

}  // namespace ksxserver
