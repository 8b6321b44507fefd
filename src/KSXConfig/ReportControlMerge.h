// SPDX-License-Identifier: Apache-2.0
// Storing the report-control rules that the configuration service sends:
// the value under "RptCtl" of configuration 805 is merged into the rules
// already stored rather than replacing them.
#pragma once

#include <string_view>

#include "KSXConfig/IKSXConfig.h"

namespace KSXConfig {

inline constexpr int kReportRulesConfig = 805;
inline constexpr wchar_t kReportRulesKey[] = L"RptCtl";

// True for the one item that is merged instead of stored.
bool IsReportRulesItem(int configNumber, std::wstring_view key);

// Applies the stored rules text, then the new one, and stores the merged
// rules; with nothing stored yet, stores the new text as it came. The
// stored text is read whole, whatever its length. SetItem's result.
int MergeReportRules(IKSXConfig& config, const wchar_t* key, std::string_view value);

}  // namespace KSXConfig
