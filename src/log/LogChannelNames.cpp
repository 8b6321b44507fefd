// SPDX-License-Identifier: Apache-2.0
#include "log/LogChannelNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "log/LogRingLayout.h"

namespace ksx_core_log {
namespace {

bool UsableSuffix(const char* suffix) {
    if (!suffix || !*suffix || std::strlen(suffix) > 32)
        return false;
    for (const char* p = suffix; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

log_channel_names log_channel_names_for(const char* suffix) {
    log_channel_names names{};
    if (!UsableSuffix(suffix)) {
        std::swprintf(names.mapping, 96, L"%ls", kRingMappingName);
        std::swprintf(names.event, 96, L"%ls", kRingEventName);
        std::snprintf(names.viewerClass, sizeof names.viewerClass, "%s", kLogViewerClass);
        return names;
    }
    std::swprintf(names.mapping, 96, L"%ls-%s", kRingMappingName, suffix);
    std::swprintf(names.event, 96, L"%ls-%s", kRingEventName, suffix);
    std::snprintf(names.viewerClass, sizeof names.viewerClass, "%s-%s", kLogViewerClass, suffix);
    return names;
}

log_channel_names log_channel_names_from_environment() {
    return log_channel_names_for(std::getenv("KSX_LOG_CHANNEL"));
}

}  // namespace ksx_core_log
