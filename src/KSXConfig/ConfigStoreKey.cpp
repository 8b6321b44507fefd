// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/ConfigStoreKey.h"

#include <cctype>
#include <cstdlib>

#include "log/LogPrint.h"

#ifndef KSX_CONFIG_STORE_KEY_DEFAULT
#error "the build defines KSX_CONFIG_STORE_KEY_DEFAULT"
#endif

namespace KSXConfig {

// Chooses the text that serves as the store's key: the environment's value if IsGuidFormKey
// accepts its shape, else the build's default, which is not checked here.
bool IsGuidFormKey(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    for (std::size_t i = 1; i < 37; ++i) {
        // With the braces at 0 and 37, groups of 8, 4, 4, 4 and 12 digits put the hyphens at 9,
        // 14, 19 and 24.
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

const std::string& ConfigStoreKey() {
    static const std::string key = [] {
        const char* setting = std::getenv("KSX_CONFIG_STORE_KEY");
        if (setting && IsGuidFormKey(setting))
            return std::string(setting);
        // An unset or empty variable selects the default without a log line.
        if (setting && *setting) {
            ksx_core_log::log_print(3, __FILE__, 2,
                                    "ConfigStoreKey KSX_CONFIG_STORE_KEY is no GUID text, "
                                    "the built-in key is used");
        }
        return std::string(KSX_CONFIG_STORE_KEY_DEFAULT);
    }();
    return key;
}

}  // namespace KSXConfig
