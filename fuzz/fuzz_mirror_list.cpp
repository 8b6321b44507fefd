// Arbitrary bytes as mirror.xml: the reader never fails hard, never yields
// more than its cap, and every entry it yields makes a download address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Controller/NetAddrProvider.h"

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
        if (url.rfind(info.m_nType == NetAddrInfo::kTypeFtp ? L"ftp://" : L"http://", 0) != 0) {
            std::abort();
        }
        const std::string probed = NetAddrProvider::ProbeHostName(info.m_strHost);
        if (info.m_strHost.rfind(probed, 0) != 0)
            std::abort();
    }
    return 0;
}
