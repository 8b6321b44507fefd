// SPDX-License-Identifier: Apache-2.0
#include "Controller/ServerList.h"

#include <nlohmann/json.hpp>

#include "Controller/NetAddrProvider.h"

namespace ksx {

namespace {

using nlohmann::json;

std::string Text(const json& entry, const char* pszKey) {
    const auto it = entry.find(pszKey);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Splits a base address into TLS, host and folder; false when it is no
// HTTP(S) address of a host.
bool SplitBase(const std::string& strBase, NetAddrInfo* pInfo) {
    std::string rest;
    if (strBase.rfind("http://", 0) == 0) {
        rest = strBase.substr(7);
    } else if (strBase.rfind("https://", 0) == 0) {
        rest = strBase.substr(8);
        pInfo->m_bTls = true;
    } else if (strBase.rfind("//", 0) == 0) {
        // A list written for browsers leaves the scheme to the page; plain
        // HTTP is what measures the line and not the cipher.
        rest = strBase.substr(2);
    } else {
        return false;
    }
    const std::size_t slash = rest.find('/');
    pInfo->m_strHost = rest.substr(0, slash);
    pInfo->m_strPath = slash == std::string::npos ? "/" : rest.substr(slash);
    if (pInfo->m_strPath.back() != '/')
        pInfo->m_strPath += '/';
    return true;
}

// A place inside the base: relative, no way up, no scheme or host of its own.
bool IsPlaceInBase(const std::string& strPlace) {
    if (strPlace.empty() || strPlace[0] == '/' || strPlace.find("://") != std::string::npos ||
        strPlace.find('\\') != std::string::npos)
        return false;
    const std::string strPath = strPlace.substr(0, strPlace.find('?'));
    std::size_t at = 0;
    while (at <= strPath.size()) {
        const std::size_t end = std::min(strPath.find('/', at), strPath.size());
        const std::string segment = strPath.substr(at, end - at);
        if (segment == ".." || segment == ".")
            return false;
        at = end + 1;
    }
    return true;
}

// Names keep what can be shown on a line: no control characters.
std::string ShownName(const std::string& strName) {
    std::string out;
    for (char c : strName) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
        if (out.size() >= 100)
            break;
    }
    return out;
}

}  // namespace

bool LooksLikeServerList(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '[' || text[first] == '{');
}

std::string WithChunkSize(const std::string& strPlace) {
    const std::size_t query = strPlace.find('?');
    if (query != std::string::npos &&
        ("&" + strPlace.substr(query + 1)).find("&ckSize=") != std::string::npos)
        return strPlace;
    return strPlace + (query == std::string::npos ? "?" : "&") +
           "ckSize=" + std::to_string(kServerChunkMiB);
}

std::vector<NetAddrInfo> ParseServerList(std::string_view text,
                                         std::vector<std::string>* pSkipped) {
    std::vector<NetAddrInfo> servers;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // No exceptions: a malformed list is a discarded value.
    const json list = json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return servers;
    std::size_t nEntry = 0;
    for (const json& entry : list) {
        ++nEntry;
        if (servers.size() >= NetAddrProvider::kMaxMirrors)
            break;
        auto skip = [&](const std::string& strWhy) {
            if (pSkipped != nullptr)
                pSkipped->push_back("entry " + std::to_string(nEntry) + ": " + strWhy);
        };
        if (!entry.is_object()) {
            skip("not an object");
            continue;
        }
        NetAddrInfo info;
        info.m_nType = NetAddrInfo::kTypeServer;
        info.m_strName = ShownName(Text(entry, "name"));
        if (!SplitBase(Text(entry, "server"), &info)) {
            skip("\"server\" is no http://, https:// or // address");
            continue;
        }
        const std::string strDownload = Text(entry, "dlURL");
        if (!IsPlaceInBase(strDownload)) {
            skip("\"dlURL\" is not a place under the server's address");
            continue;
        }
        info.m_strFile = WithChunkSize(strDownload);
        const std::string strUpload = Text(entry, "ulURL");
        if (!strUpload.empty() && IsPlaceInBase(strUpload))
            info.m_strUpload = strUpload;
        if (!NetAddrProvider::IsUsableMirror(info)) {
            skip("its address does not keep its host");
            continue;
        }
        servers.push_back(std::move(info));
    }
    return servers;
}

}  // namespace ksx
