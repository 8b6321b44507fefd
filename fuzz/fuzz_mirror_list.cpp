// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as mirror.xml: the reader never fails hard, never yields
// more than its cap, and every entry it yields either makes a download
// address whose host is the mirror's own, or none at all, and is probed by
// a name taken from its host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    const std::vector<NetAddrInfo> mirrors = NetAddrProvider::ParseMirrorList(xml);
    if (mirrors.size() > NetAddrProvider::kMaxMirrors)
        std::abort();
    for (const NetAddrInfo& info : mirrors) {
        if (info.m_nType != NetAddrInfo::kTypeHttp && info.m_nType != NetAddrInfo::kTypeFtp) {
            std::abort();
        }
        const std::wstring url = NetAddrProvider::BuildURL(info);
        if (url.empty() != !NetAddrProvider::IsUsableMirror(info))
            std::abort();
        if (!url.empty()) {
            const std::wstring scheme =
                info.m_nType == NetAddrInfo::kTypeFtp ? L"ftp://" : L"http://";
            if (url.rfind(scheme, 0) != 0)
                std::abort();
            // The authority ends at the first '/', and it is the host as
            // written: no user info, no second host.
            const std::string narrow = ksx::WideToNarrow(url.substr(scheme.size()));
            const std::string authority = narrow.substr(0, narrow.find('/'));
            if (authority != info.m_strHost || authority.find('@') != std::string::npos)
                std::abort();
        }
        // The probe takes the host's own text: the host without its port,
        // or a bracketed IPv6 literal without its brackets.
        const std::string probed = NetAddrProvider::ProbeHostName(info.m_strHost);
        const std::size_t at = info.m_strHost[0] == '[' && probed != info.m_strHost ? 1 : 0;
        if (info.m_strHost.compare(at, probed.size(), probed) != 0)
            std::abort();
    }
    return 0;
}
