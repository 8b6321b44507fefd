// SPDX-License-Identifier: Apache-2.0
// Names of the modules that share the log framework.
#pragma once

#include <cstdint>

namespace ksx_core_log {

struct log_module_entry {
    std::int32_t number;
    const char* name;
};

inline constexpr int kLogModuleTableSize = 31;
extern const log_module_entry log_module_table[kLogModuleTableSize];

// The short name printed for a module number: its row, else "Unknown".
const char* log_module_name(std::int32_t module);

}  // namespace ksx_core_log
