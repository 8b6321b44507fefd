// SPDX-License-Identifier: Apache-2.0
// The names under which the ring, its wrap event and the viewer socket are
// found. They are the family's fixed names; when $KSX_LOG_CHANNEL is set
// (letters, digits, '.', '_' and '-', at most 32), each is followed by "-"
// and its value, so that tests, or two viewers of one user, keep apart.
#pragma once

namespace ksx_core_log {

struct log_channel_names {
    wchar_t mapping[96];
    wchar_t event[96];
    char viewerClass[64];
};

log_channel_names log_channel_names_for(const char* suffix);
log_channel_names log_channel_names_from_environment();

}  // namespace ksx_core_log
