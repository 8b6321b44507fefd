// SPDX-License-Identifier: Apache-2.0
// The viewer's filter text: entries "module_file" separated by ';', the last
// one with or without its ';'. A side is "*" (anything) or a name compared
// without regard to case; both sides of one entry must match. An empty
// filter, or one without '_', lets nothing through.
#pragma once

#include <cstddef>

namespace ksx_core_log {

// filter holds at most size characters; a NUL ends it earlier.
bool log_ring_filter_matches(const char* filter, std::size_t size, const char* moduleName,
                             const char* baseName);

}  // namespace ksx_core_log
