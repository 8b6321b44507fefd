// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as config.xml: whatever the wordings, picture addresses and
// hosts hold, a share address has exactly the parameters of its service's
// page and no character that would end or split it, and the feedback address
// is the forum's page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Controller/SettingsFile.h"
#include "View/ShareAddress.h"
#include "View/ShareText.h"

namespace {

std::size_t Count(const std::wstring& text, wchar_t c) {
    std::size_t n = 0;
    for (wchar_t ch : text)
        n += ch == c ? 1 : 0;
    return n;
}

// The '&' and '=' each service's page has of its own.
struct Shape {
    ShareLink::ShareTarget target;
    std::size_t nAmpersands;
    std::size_t nEquals;
};

constexpr Shape kShapes[] = {
    {ShareLink::ShareTarget::Weibo, 1, 2},
    {ShareLink::ShareTarget::TencentWeibo, 3, 4},
    {ShareLink::ShareTarget::QZone, 3, 4},
    {ShareLink::ShareTarget::Yurra, 4, 5},
};

void Check(const std::wstring& address, std::size_t nAmpersands, std::size_t nEquals) {
    if (address.empty())
        return;
    if (address.rfind(L"http://", 0) != 0 || Count(address, L'&') != nAmpersands ||
        Count(address, L'=') != nEquals)
        std::abort();
    for (wchar_t c : address) {
        if (c <= L' ' || c == L'#' || c == L'"' || c == 0x7F)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    const CSettingsFile settings = CSettingsFile::FromXmlText(xml);
    for (int nAvg : {0, 800, 2999, 3000}) {
        const std::wstring desc = ShareLink::BuildShareDesc(settings, nAvg, 7, 7);
        for (int nLevel : {0, 7, 15}) {
            const std::wstring picture = settings.GetUrlById(nLevel);
            for (const Shape& shape : kShapes)
                Check(ShareLink::BuildShareAddress(shape.target, settings, desc, picture),
                      shape.nAmpersands, shape.nEquals);
        }
    }
    Check(ShareLink::BuildFeedbackAddress(settings), 3, 4);
    return 0;
}
