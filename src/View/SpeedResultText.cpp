// SPDX-License-Identifier: Apache-2.0
#include "View/SpeedResultText.h"

#include <charconv>
#include <system_error>

#include "View/SpeedClassification.h"
#include "platform/Translation.h"
#include "platform/WideFormat.h"

namespace SpeedEvaluation {
namespace {

// TRANSLATORS: the spokespersons' names, shown in the middle of the badge
// page's sentence (62 px wide, at most about 8 Latin letters).
constexpr const wchar_t* kRoleNames[kRoleCount] = {
    KSX_TR_NOOP(L"超人"),     KSX_TR_NOOP(L"钢铁侠"), KSX_TR_NOOP(L"蜘蛛侠"),
    KSX_TR_NOOP(L"蝙蝠侠"),   KSX_TR_NOOP(L"超级玛丽"), KSX_TR_NOOP(L"哪吒"),
    KSX_TR_NOOP(L"葫芦娃"),   KSX_TR_NOOP(L"阿童木"), KSX_TR_NOOP(L"熊二"),
    KSX_TR_NOOP(L"忍者神龟"), KSX_TR_NOOP(L"加菲猫"), KSX_TR_NOOP(L"懒洋洋"),
};

bool HasRoom(const wchar_t* pszBuf, std::size_t nCount) {
    return pszBuf != nullptr && nCount > 0;
}

}  // namespace

wchar_t* FormatSpeed(int nAvg, wchar_t* pszBuf, std::size_t nCount) {
    if (!HasRoom(pszBuf, nCount))
        return pszBuf;
    const unsigned unAvg = static_cast<unsigned>(nAvg);
    if (unAvg <= 1000) {
        ksx::FormatWide(pszBuf, nCount, L"%uK/S", unAvg);
        return pszBuf;
    }
    // The process runs under the user's locale, whose decimal separator may be
    // a comma; the text always carries a point. to_chars rounds exactly as
    // printf does in the C locale.
    char szNumber[32];
    const auto res = std::to_chars(szNumber, szNumber + sizeof(szNumber) - 1, unAvg / 1000.0,
                                   std::chars_format::fixed, 2);
    *res.ptr = '\0';
    ksx::FormatWide(pszBuf, nCount, L"%SM/S", szNumber);
    return pszBuf;
}

wchar_t* FormatBandwidth(int nBandwidth, wchar_t* pszBuf, std::size_t nCount) {
    if (!HasRoom(pszBuf, nCount))
        return pszBuf;
    if (nBandwidth == kBandwidthDialUp) {
        ksx::FormatWide(pszBuf, nCount, L"%s", L"拨号");
    } else if (nBandwidth == kBandwidthLeasedLine) {
        ksx::FormatWide(pszBuf, nCount, L"%s", L"专线");
    } else {
        ksx::FormatWide(pszBuf, nCount, L"%uM", static_cast<unsigned>(nBandwidth));
    }
    return pszBuf;
}

wchar_t* GetRoleName(int nRole, wchar_t* pszBuf, std::size_t nCount) {
    if (!HasRoom(pszBuf, nCount))
        return pszBuf;
    // The window's chosen role starts at 12, one past the table, before any
    // draw has run.
    const bool bKnown = nRole >= 0 && nRole < kRoleCount;
    ksx::FormatWide(pszBuf, nCount, L"%s", bKnown ? kRoleNames[nRole] : L"");
    return pszBuf;
}

std::string BandwidthWords(int nBandwidth) {
    if (nBandwidth == kBandwidthDialUp)
        return "dial-up";
    if (nBandwidth == kBandwidthLeasedLine)
        return "leased line";
    // The class counts its Mbit/s in steps of 128 KB/s, as the window does.
    return std::to_string(nBandwidth) + " Mbit/s line";
}

}  // namespace SpeedEvaluation
