// SPDX-License-Identifier: Apache-2.0
// The description a share carries: a wording of config.xml filled in with
// the result.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

class CSettingsFile;

namespace ShareLink {

// From 3000 KB/s on the fast wording with speed, bandwidth and the page
// address; below it the normal wording with speed, bandwidth, the
// spokesperson's name and the page address. The text grows as long as the
// wording makes it.
std::wstring BuildShareDesc(const CSettingsFile& settings, int nAvg, int nBandwidth, int nRole);

// The result as text for the clipboard, one fact a line: the time it was
// measured, the average, the bandwidth class and the spokesperson (left out
// while none was drawn).
std::wstring BuildResultText(int nAvg, int nBandwidth, int nRole, const std::tm& when);

// A wording with its "%s" fields replaced by args in order and "%%" by "%".
// Fields beyond args stay empty; any other '%' is kept as it stands.
std::wstring FillWording(std::wstring_view strWording, const std::vector<std::wstring>& args);

}  // namespace ShareLink
