// SPDX-License-Identifier: Apache-2.0
#include "View/ShareAddress.h"

#include "Controller/SettingsFile.h"
#include "platform/TextConv.h"

namespace ShareLink {
namespace {

// Builds the share and feedback addresses and tells which of the buttons have real hosts behind
// them. Variable text passes through PercentEncode, then OnHost puts the scheme and the configured
// host in front, or gives an empty string without a host. The checks look at the same hosts as the
// builders but are stricter: a placeholder host still yields an address, yet does not count as
// configured. A new target therefore needs a case in both switches.
constexpr const wchar_t* kScheme = L"http://";
// The title of the QZone and Yurra shares, "#Vantor,网速测试#" once decoded.
constexpr const wchar_t* kFixedTitle = L"%23Vantor,网速测试%23";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// The address of a page on host; empty when the settings name no such host.
std::wstring OnHost(const CSettingsFile& settings, ServiceHost host, const std::wstring& strPage) {
    const std::wstring strHost = settings.GetHost(host);
    if (strHost.empty())
        return std::wstring();
    return kScheme + strHost + strPage;
}

}  // namespace

std::wstring PercentEncode(std::wstring_view strText) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Escapes stand for UTF-8 bytes, not wide characters: one 网 becomes the three escapes
    // %E7%BD%91.
    const std::string utf8 = ksx::WideToNarrow(std::wstring(strText));
    std::wstring strOut;
    // Three characters per byte is the worst case, so the string does not grow again in the loop.
    strOut.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // Where char is signed, a byte from 0x80 up is negative, and c >> 4 would then index
        // outside kHex.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            strOut += static_cast<wchar_t>(c);
        } else {
            strOut += L'%';
            // High half first: '#' is 0x23 and comes out as %23.
            strOut += static_cast<wchar_t>(kHex[c >> 4]);
            strOut += static_cast<wchar_t>(kHex[c & 0xF]);
        }
    }
    return strOut;
}

std::wstring BuildShareAddress(ShareTarget target, const CSettingsFile& settings,
                               std::wstring_view strDesc, std::wstring_view strPicture) {
    const std::wstring strDescEnc = PercentEncode(strDesc);
    const std::wstring strPicEnc = PercentEncode(strPicture);
    switch (target) {
        case ShareTarget::Weibo:
            return OnHost(settings, ServiceHost::Weibo,
                          L"/share/share.php?title=" + strDescEnc + L"&pic=" + strPicEnc);
        case ShareTarget::TencentWeibo:
            return OnHost(settings, ServiceHost::TencentWeibo,
                          L"/index.php?c=share&a=index&title=" + strDescEnc + L"&pic=" + strPicEnc);
        case ShareTarget::QZone: {
            // The page needs two hosts: the site it links to and the service itself. Without the
            // first no address is built, as the link would be empty.
            const std::wstring strSite = settings.GetHost(ServiceHost::Site);
            if (strSite.empty())
                return std::wstring();
            // kFixedTitle is not passed through PercentEncode: its '#' are already written as %23,
            // and a second pass would make them %2523.
            return OnHost(settings, ServiceHost::QZone,
                          L"/cgi-bin/qzshare/cgi_qzshare_onekey?url=" + strSite + L"&title=" +
                              kFixedTitle + L"&desc=" + strDescEnc + L"&pics=" + strPicEnc);
        }
        case ShareTarget::Yurra: {
            const std::wstring strForum = settings.GetHost(ServiceHost::Forum);
            if (strForum.empty())
                return std::wstring();
            return OnHost(settings, ServiceHost::Yurra,
                          L"/f/commit/share/openShareApi?title=" + std::wstring(kFixedTitle) +
                              L"&desc=" + strDescEnc + L"&pic=" + strPicEnc +
                              L"&comment=&url=http%3A%2F%2F" + strForum);
        }
    }
    return std::wstring();
}

bool IsConfiguredHost(std::wstring_view strHost) {
    // Cuts off a port; without a colon, find gives npos and substr keeps the whole name.
    std::wstring strName(strHost.substr(0, strHost.find(L':')));
    while (!strName.empty() && strName.back() == L'.')
        strName.pop_back();
    // Lower-cases ASCII letters only, so that the comparison below ignores case whatever the
    // locale.
    for (wchar_t& c : strName)
        c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    constexpr std::wstring_view kPlaceholder = L".invalid";
    // Refuses an empty name, "invalid" alone and names ending in ".invalid". "Foo.INVALID.:80" has
    // become "foo.invalid" by now and is refused, while "notinvalid" passes because the suffix
    // includes its dot.
    return !strName.empty() && strName != kPlaceholder.substr(1) &&
           !(strName.size() > kPlaceholder.size() &&
             strName.compare(strName.size() - kPlaceholder.size(), kPlaceholder.size(),
                             kPlaceholder) == 0);
}

bool IsShareConfigured(ShareTarget target, const CSettingsFile& settings) {
    auto configured = [&settings](ServiceHost host) {
        return IsConfiguredHost(settings.GetHost(host));
    };
    switch (target) {
        case ShareTarget::Weibo:
            return configured(ServiceHost::Weibo);
        case ShareTarget::TencentWeibo:
            return configured(ServiceHost::TencentWeibo);
        case ShareTarget::QZone:
            return configured(ServiceHost::QZone) && configured(ServiceHost::Site);
        case ShareTarget::Yurra:
            return configured(ServiceHost::Yurra) && configured(ServiceHost::Forum);
    }
    // Reached only by a value outside the enum.
    return false;
}

bool IsFeedbackConfigured(const CSettingsFile& settings) {
    return IsConfiguredHost(settings.GetHost(ServiceHost::Forum));
}

std::wstring BuildFeedbackAddress(const CSettingsFile& settings) {
    return OnHost(settings, ServiceHost::Forum,
                  L"/bbs/forum.php?mod=post&action=newthread&fid=43&status=-1");
}

}  // namespace ShareLink
