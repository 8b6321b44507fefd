// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/ReportControlRules.h"

#include <charconv>

namespace KSXConfig {
namespace {

// The whole text as one decimal int (a leading sign allowed); false for
// anything else, so a stray character or an overflow never becomes a rule.
bool ParseInt(std::string_view text, int& value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

template <class F>
void ForEachPart(std::string_view text, char separator, F&& f) {
    while (true) {
        std::size_t at = text.find(separator);
        f(text.substr(0, at));
        if (at == std::string_view::npos)
            return;
        text.remove_prefix(at + 1);
    }
}

void RemoveValue(std::map<int, std::set<int>>& map, int number, int value) {
    auto it = map.find(number);
    if (it == map.end())
        return;
    it->second.erase(value);
    if (it->second.empty())
        map.erase(it);
}

void AppendMap(std::string& out, const std::map<int, std::set<int>>& map, char sign) {
    for (const auto& [number, values] : map) {
        out += std::to_string(number);
        out += ':';
        for (int value : values) {
            out += sign;
            out += value == ReportControlRules::kAll ? std::string("*") : std::to_string(value);
            out += ',';
        }
        out += ';';
    }
}

}  // namespace

void ReportControlRules::Apply(std::string_view text) {
    if (text.empty()) {
        m_mapDisabled.clear();
        m_mapEnabled.clear();
        return;
    }
    ForEachPart(text, ';', [this](std::string_view entry) {
        std::size_t colon = entry.find(':');
        int number = 0;
        if (colon == std::string_view::npos || !ParseInt(entry.substr(0, colon), number))
            return;
        ForEachPart(entry.substr(colon + 1), ',', [this, number](std::string_view item) {
            // The serialised form ends every item with ",": what follows the
            // last one is no item.
            if (item.empty())
                return;
            bool disable = item.front() == '-';
            std::string_view rest = item.substr(1);
            int value = kAll;
            if (rest.empty() || rest.front() != '*') {
                if (!ParseInt(rest, value) || value < 0)
                    return;
            }
            if (disable) {
                Disable(number, value);
            } else {
                Enable(number, value);
            }
        });
    });
}

void ReportControlRules::Disable(int number, int value) {
    std::set<int>& disabled = m_mapDisabled[number];
    if (value == kAll)
        disabled.clear();
    disabled.insert(value);
    if (value == kAll) {
        m_mapEnabled.erase(number);
    } else {
        RemoveValue(m_mapEnabled, number, value);
    }
}

void ReportControlRules::Enable(int number, int value) {
    if (value == kAll) {
        m_mapDisabled.erase(number);
        m_mapEnabled.erase(number);
        return;
    }
    auto it = m_mapDisabled.find(number);
    if (it != m_mapDisabled.end() && it->second.count(kAll) != 0)
        m_mapEnabled[number].insert(value);
    RemoveValue(m_mapDisabled, number, value);
}

std::string ReportControlRules::Serialize() const {
    std::string out;
    AppendMap(out, m_mapDisabled, '-');
    AppendMap(out, m_mapEnabled, '+');
    return out;
}

}  // namespace KSXConfig
