// SPDX-License-Identifier: Apache-2.0
// Devices 1 (the viewer socket) and 2 (the log file). Both are made once
// and live until the process ends; their output runs under the log
// manager's lock.
#pragma once

#include <cstddef>
#include <cstdio>

#include "log/LogChannelNames.h"
#include "log/LogManager.h"
#include "platform/WinTypes.h"

namespace ksx_core_log {

// Each line is one datagram to the viewer. A viewer that is not there
// drops the line; one that went away is looked up again, so a viewer that
// starts later gets the lines from then on. A viewer that stops reading
// holds the sending thread, and through the lock every logging thread, for
// up to kViewerTimeoutMs per line.
class log_device_logview final : public base_log_device {
public:
    static constexpr DWORD kViewerTimeoutMs = 15000;

    explicit log_device_logview(const log_channel_names& names);
    void log_output(const char* line, int length) override;

private:
    int m_nViewer = -1;
    char m_szClass[sizeof(log_channel_names::viewerClass)];
};

// The file "ksxlog<date><time>_<tick>.log" beside the executable, or, when
// that folder takes no new file, in the user's state folder. Each line is
// written with CR LF and flushed. A file that cannot be opened drops every
// line.
class log_device_file final : public base_log_device {
public:
    // Opens the file named from the local time and tick count now.
    log_device_file();
    void log_output(const char* line, int length) override;

    // The file's name for that moment.
    static void file_name(char* out, std::size_t size, const SYSTEMTIME& time, DWORD tick);

private:
    std::FILE* m_pFile = nullptr;
};

}  // namespace ksx_core_log
