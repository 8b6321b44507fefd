// SPDX-License-Identifier: Apache-2.0
// The report-control rules kept under "RptCtl" in configuration 805: for
// each report number, the items switched off (the disabled map) and the
// items switched back on under a "switch all off" (the enabled map). -1
// stands for "*", all items.
//
// Text form: entries "number:items;" with items "-3," or "+*," and so on.
// Applying a text changes the rules entry by entry; Serialize gives the
// text of the current rules, disabled map first, numbers ascending:
//
//     ReportControlRules rules;
//     rules.Apply("7:-*;");
//     rules.Apply("7:+3,+5;");
//     rules.Serialize();  // "7:-*,;7:+3,+5,;"
//
// Pure logic: no store, no threads.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace KSXConfig {

class ReportControlRules {
public:
    static constexpr int kAll = -1;

    // An empty text clears every rule. Otherwise each entry is applied in
    // order; entries without ":", empty items and numbers that are not
    // decimal numbers of int range are skipped.
    void Apply(std::string_view text);
    std::string Serialize() const;

    const std::map<int, std::set<int>>& Disabled() const { return m_mapDisabled; }
    const std::map<int, std::set<int>>& Enabled() const { return m_mapEnabled; }

private:
    void Disable(int number, int value);
    void Enable(int number, int value);

    std::map<int, std::set<int>> m_mapDisabled;
    std::map<int, std::set<int>> m_mapEnabled;
};

}  // namespace KSXConfig
