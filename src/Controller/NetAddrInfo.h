// SPDX-License-Identifier: Apache-2.0
// One download mirror: the protocol, the host (optionally with ":port"), the
// path on the host and the file name. The download address is scheme + host +
// path + file with no separator added, so the path carries its own slashes.
// Where the mirror stands (an ISO 3166 country code and a city) is only
// shown and used to keep a ranking on one continent; either may be empty.
//
// A speed-test server (type kTypeServer) is a target of its own kind: its
// path is the folder of its endpoints ("/" or "/backend/"), its file the
// download's place in that folder with its query ("garbage.php?ckSize=100"),
// and it may take uploads (m_strUpload, in the same folder).
#pragma once

#include <string>
#include <utility>

struct NetAddrInfo {
    static constexpr int kTypeHttp = 0;
    static constexpr int kTypeFtp = 1;
    static constexpr int kTypeServer = 2;

    NetAddrInfo() = default;
    NetAddrInfo(int nType, std::string strHost, std::string strPath, std::string strFile,
                std::string strCountry = {}, std::string strCity = {})
        : m_nType(nType),
          m_strHost(std::move(strHost)),
          m_strPath(std::move(strPath)),
          m_strFile(std::move(strFile)),
          m_strCountry(std::move(strCountry)),
          m_strCity(std::move(strCity)) {}

    // An entry that names no protocol is downloaded over HTTP.
    int m_nType = kTypeHttp;
    std::string m_strHost;
    std::string m_strPath;
    std::string m_strFile;
    std::string m_strCountry;
    std::string m_strCity;
    // A server's upload sink, beside its download; empty: no upload.
    std::string m_strUpload;
    // A server's name as its list gives it; empty for a mirror.
    std::string m_strName;
    // A server reached over HTTPS.
    bool m_bTls = false;

    bool operator==(const NetAddrInfo&) const = default;
};
