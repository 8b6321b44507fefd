// SPDX-License-Identifier: Apache-2.0
#include "View/ShareText.h"

#include <cwchar>

#include "Controller/SettingsFile.h"
#include "View/SpeedResultText.h"

namespace ShareLink {
namespace {

// Puts a measured result into words, as plain lines for the clipboard or as a configured wording
// for a share. Both builders format the numbers into fixed buffers of kResultTextChars and join
// them as growing strings. BuildShareDesc picks the wording by speed and leaves the filling to
// FillWording, which matches fields by position alone, so the order of the arguments is part of
// the contract with the settings.
constexpr unsigned kFastFrom = 3000;

}  // namespace

std::wstring BuildResultText(int nAvg, int nBandwidth, int nRole, const std::tm& when) {
    wchar_t szSpeed[SpeedEvaluation::kResultTextChars];
    wchar_t szBandwidth[SpeedEvaluation::kResultTextChars];
    wchar_t szRole[SpeedEvaluation::kResultTextChars];
    SpeedEvaluation::FormatSpeed(nAvg, szSpeed, SpeedEvaluation::kResultTextChars);
    SpeedEvaluation::FormatBandwidth(nBandwidth, szBandwidth, SpeedEvaluation::kResultTextChars);
    SpeedEvaluation::GetRoleName(nRole, szRole, SpeedEvaluation::kResultTextChars);
    wchar_t szWhen[32];
    // The size counts wide characters, not bytes. A date with a four-digit year takes 16 of the
    // 32, plus the terminator.
    std::wcsftime(szWhen, sizeof szWhen / sizeof szWhen[0], L"%Y-%m-%d %H:%M", &when);
    std::wstring strText = std::wstring(L"网速测试结果 ") + szWhen + L"\n平均速度：" + szSpeed +
                           L"\n带宽：" + szBandwidth + L"\n";
    if (szRole[0] != L'\0')
        strText += std::wstring(L"网速代言人：") + szRole + L"\n";
    return strText;
}

std::wstring BuildShareDesc(const CSettingsFile& settings, int nAvg, int nBandwidth, int nRole) {
    wchar_t szSpeed[SpeedEvaluation::kResultTextChars];
    wchar_t szBandwidth[SpeedEvaluation::kResultTextChars];
    SpeedEvaluation::FormatSpeed(nAvg, szSpeed, SpeedEvaluation::kResultTextChars);
    SpeedEvaluation::FormatBandwidth(nBandwidth, szBandwidth, SpeedEvaluation::kResultTextChars);
    // An average is never negative; compared unsigned, a wrapped one would
    // count as fast.
    if (static_cast<unsigned>(nAvg) >= kFastFrom) {
        // The fast wording gets no role, so its third field is the page address; in the normal
        // wording the address is the fourth.
        return FillWording(settings.GetFastWording(),
                           {szSpeed, szBandwidth, settings.GetWordingUrl()});
    }
    wchar_t szRole[SpeedEvaluation::kResultTextChars];
    SpeedEvaluation::GetRoleName(nRole, szRole, SpeedEvaluation::kResultTextChars);
    return FillWording(settings.GetNormalWording(),
                       {szSpeed, szBandwidth, szRole, settings.GetWordingUrl()});
}

std::wstring FillWording(std::wstring_view strWording, const std::vector<std::wstring>& args) {
    std::wstring strOut;
    strOut.reserve(strWording.size());
    std::size_t nArg = 0;
    for (std::size_t i = 0; i < strWording.size(); ++i) {
        const wchar_t c = strWording[i];
        // Past the end next is a null, so a '%' in last place matches neither pair and is copied.
        const wchar_t next = i + 1 < strWording.size() ? strWording[i + 1] : L'\0';
        if (c == L'%' && next == L's') {
            // A field without an argument is still consumed, which leaves nothing in its place.
            // Inserted text is not scanned again, so a "%s" inside an argument stays as it is.
            if (nArg < args.size())
                strOut += args[nArg];
            ++nArg;
            ++i;
        } else if (c == L'%' && next == L'%') {
            // Both signs are consumed together, so "%%s" comes out as the text "%s" and uses up no
            // argument.
            strOut += L'%';
            ++i;
        } else {
            strOut += c;
        }
    }
    return strOut;
}

}  // namespace ShareLink
