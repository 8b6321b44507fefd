// SPDX-License-Identifier: Apache-2.0
// Helpers of the service request tests: replies built as the service
// builds them, a sink that counts, and the store read back.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "KSXConfig/KSXConfig.h"
#include "KSXConfig/Protocol/config_service.pb.h"
#include "StoreTestUtil.h"

namespace servicetest {

using Items = std::vector<std::pair<std::string, std::string>>;

inline std::string Reply(const std::vector<std::pair<int, Items>>& sets) {
    ConfigResponse response;
    response.set_error_code(0);
    for (const auto& [cmd, items] : sets) {
        ResultSet* result = response.add_result();
        result->set_cmd(static_cast<std::uint32_t>(cmd));
        for (const auto& [key, value] : items) {
            ConfigItem* item = result->add_config_item();
            item->set_key(key);
            item->set_value(value);
        }
    }
    return response.SerializeAsString();
}

struct CountingSink : KSXConfig::IKSXConfigSink {
    virtual ~CountingSink() = default;
    std::atomic<int> nCalls{0};
    std::atomic<KSXConfig::CKSXConfig*> pLast{nullptr};
    void OnConfigReply(KSXConfig::CKSXConfig* config) override {
        pLast = config;
        ++nCalls;
    }
};

// The stored value of key, or "<missing>".
inline std::string Stored(KSXConfig::CKSXConfig& config, const wchar_t* key) {
    int size = 0;
    if (config.GetItem(key, nullptr, 0, &size) != 1) {
        char probe;
        return config.GetItem(key, &probe, 1, &size) == 1 ? std::string() : "<missing>";
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    if (config.GetItem(key, value.data(), size, &size) != 1)
        return "<unreadable>";
    return value;
}

}  // namespace servicetest
