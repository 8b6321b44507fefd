// SPDX-License-Identifier: Apache-2.0
#include "log/LogManager.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "log/LogDeviceSharedMem.h"
#include "log/LogDevices.h"
#include "log/LogSwitches.h"
#include "platform/DebugOutput.h"
#include "platform/TextConv.h"

namespace ksx_core_log {
namespace {

constinit log_manager g_manager;
static_assert(std::is_trivially_destructible_v<log_manager>,
              "log calls from detached threads may outlive static destruction");
static_assert(log_manager::kMaxModules == kMaxLogModules);

// Runs before the program's entry point: narrow text is UTF-8 from here on,
// and the switches pick the device.
struct LogStartup {
    LogStartup() {
        ksx::InitProcessLocale();
        g_manager.apply(read_log_switches());
    }
} g_startup;

}  // namespace

log_manager& log_manager::instance() {
    return g_manager;
}

void log_manager::configure(std::int32_t type, std::uint32_t minLevel,
                            std::initializer_list<std::int32_t> modules) {
    configure(type, minLevel, modules.begin(), modules.size());
}

void log_manager::configure(std::int32_t type, std::uint32_t minLevel,
                            const std::int32_t* modules, std::size_t moduleCount) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t count = std::min(moduleCount, kMaxModules);
    std::copy(modules, modules + count, m_arrModules.begin());
    std::sort(m_arrModules.begin(), m_arrModules.begin() + count);
    m_nModuleCount = static_cast<std::size_t>(
        std::unique(m_arrModules.begin(), m_arrModules.begin() + count) - m_arrModules.begin());
    m_unMinLevel.store(minLevel, std::memory_order_relaxed);
    // Devices are never destroyed: a line may be on its way through one.
    if (type == LOG_TYPE_LOGVIEW && !m_pLogView)
        m_pLogView = new log_device_logview(log_channel_names_from_environment());
    if (type == LOG_TYPE_SHAREMEM && !m_pShareMem) {
        m_pShareMem =
            new log_device_sharedmem(log_channel_names_from_environment(), log_ring_builtin_state());
    }
    m_nType.store(type, std::memory_order_relaxed);
}

void log_manager::apply(const log_switches& switches) {
    configure(switches.type, switches.minLevel, switches.modules.data(), switches.moduleCount);
}

bool log_manager::contains_module(std::int32_t module) const {
    return std::binary_search(m_arrModules.begin(), m_arrModules.begin() + m_nModuleCount, module);
}

void log_manager::output_view(const char* line, int length) {
    const log_view* pView = view();
    if (pView == nullptr || pView->write == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    pView->write(line, length);
}

void log_manager::output(std::int32_t module, const char* baseName, const char* line,
                         int length) {
    switch (device_type()) {
        case LOG_TYPE_DEBUGGER: {
            std::lock_guard<std::mutex> guard(m_lock);
            OutputDebugStringA(line);
            break;
        }
        case LOG_TYPE_CONSOLE: {
            std::lock_guard<std::mutex> guard(m_lock);
            std::printf("%s\n", line);
            std::fflush(stdout);
            break;
        }
        case LOG_TYPE_LOGVIEW: {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_pLogView)
                m_pLogView->log_output(line, length);
            break;
        }
        case LOG_TYPE_FILE: {
            // Made at the first line, under the lock, so there is only one.
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_pFile)
                m_pFile = new log_device_file();
            m_pFile->log_output(line, length);
            break;
        }
        case LOG_TYPE_SHAREMEM:
            if (m_pShareMem) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_pShareMem->write(module, baseName, line, length);
            }
            break;
        default:
            break;
    }
}

}  // namespace ksx_core_log
