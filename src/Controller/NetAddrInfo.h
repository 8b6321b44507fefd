// SPDX-License-Identifier: Apache-2.0
// One download mirror: the protocol, the host (optionally with ":port"), the
// path on the host and the file name. The download address is scheme + host +
// path + file with no separator added, so the path carries its own slashes.
#pragma once

#include <string>

struct NetAddrInfo {
    static constexpr int kTypeHttp = 0;
    static constexpr int kTypeFtp = 1;

    // An entry that names no protocol is downloaded over HTTP.
    int m_nType = kTypeHttp;
    std::string m_strHost;
    std::string m_strPath;
    std::string m_strFile;

    bool operator==(const NetAddrInfo&) const = default;
};
