// SPDX-License-Identifier: Apache-2.0
#include "log/LogDevices.h"

#include <cstring>
#include <string>

#include "platform/LogViewer.h"
#include "platform/ModulePath.h"
#include "platform/ShareOpen.h"
#include "platform/TextConv.h"
#include "platform/Time.h"

namespace ksx_core_log {

log_device_logview::log_device_logview(const log_channel_names& names) {
    std::memcpy(m_szClass, names.viewerClass, sizeof m_szClass);
    m_nViewer = ksx::FindLogViewer(m_szClass);
}

void log_device_logview::log_output(const char* line, int length) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_nViewer < 0)
            m_nViewer = ksx::FindLogViewer(m_szClass);
        if (m_nViewer < 0)
            return;
        bool bGone = false;
        if (ksx::SendToLogViewer(m_nViewer, line, static_cast<std::size_t>(length),
                                 kViewerTimeoutMs, &bGone) ||
            !bGone)
            return;
        ksx::CloseLogViewer(m_nViewer);
        m_nViewer = -1;
    }
}

void log_device_file::file_name(char* out, std::size_t size, const SYSTEMTIME& time, DWORD tick) {
    std::snprintf(out, size, "ksxlog%d%02d%02d%02d%02d%02d_%d.log", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, static_cast<int>(tick));
}

log_device_file::log_device_file() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const DWORD tick = GetTickCount();
    char name[64];
    file_name(name, sizeof name, now, tick);
    const std::string beside = ksx::WideToNarrow(ksx::GetExecutableDir());
    if (!beside.empty())
        m_pFile = _fsopen((beside + name).c_str(), "ab", _SH_DENYWR);
    if (!m_pFile) {
        const std::string state = ksx::GetUserStateFolder(true);
        if (!state.empty())
            m_pFile = _fsopen((state + name).c_str(), "ab", _SH_DENYWR);
    }
}

void log_device_file::log_output(const char* line, int length) {
    if (!m_pFile)
        return;
    std::fwrite(line, 1, static_cast<std::size_t>(length), m_pFile);
    std::fwrite("\r\n", 1, 2, m_pFile);
    std::fflush(m_pFile);
}

}  // namespace ksx_core_log
