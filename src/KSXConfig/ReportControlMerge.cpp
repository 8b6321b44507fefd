// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/ReportControlMerge.h"

#include <optional>
#include <string>

#include "KSXConfig/ReportControlRules.h"

namespace KSXConfig {
namespace {

// Another process may rewrite the value between the size query and the
// read; a few tries then settle on one of its versions.
constexpr int kReadAttempts = 3;

std::string_view UpToZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// The stored value, or nothing when there is none.
std::optional<std::string> ReadStored(IKSXConfig& config, const wchar_t* key) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        int size = 0;
        if (config.GetItem(key, nullptr, 0, &size) == 1 && size > 0) {
            std::string buffer(static_cast<std::size_t>(size), '\0');
            int read = 0;
            if (config.GetItem(key, buffer.data(), size, &read) == 1) {
                buffer.resize(static_cast<std::size_t>(read));
                return buffer;
            }
            continue;
        }
        // The size query does not tell an empty value from a missing one.
        char probe = 0;
        int read = 0;
        if (config.GetItem(key, &probe, 1, &read) == 1)
            return std::string(&probe, static_cast<std::size_t>(read));
        if (read == 0)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool IsReportRulesItem(int configNumber, std::wstring_view key) {
    return configNumber == kReportRulesConfig && key == kReportRulesKey;
}

int MergeReportRules(IKSXConfig& config, const wchar_t* key, std::string_view value) {
    std::optional<std::string> stored = ReadStored(config, key);
    if (!stored)
        return config.SetItem(key, value.data(), static_cast<int>(value.size()));
    ReportControlRules rules;
    rules.Apply(UpToZero(*stored));
    rules.Apply(UpToZero(value));
    std::string merged = rules.Serialize();
    return config.SetItem(key, merged.data(), static_cast<int>(merged.size()));
}

}  // namespace KSXConfig
