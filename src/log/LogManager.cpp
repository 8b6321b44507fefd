#include "log/LogManager.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "platform/DebugOutput.h"
#include "platform/TextConv.h"

namespace ksx_core_log {
namespace {

constinit log_manager g_manager;
static_assert(std::is_trivially_destructible_v<log_manager>,
              "log calls from detached threads may outlive static destruction");

// Runs before the program's entry point: narrow text is UTF-8 from here on.
// The switches that pick a device come with the log devices; until then the
// code that starts the process configures the manager itself.
struct LogStartup {
    LogStartup() { ksx::InitProcessLocale(); }
} g_startup;

}  // namespace

log_manager& log_manager::instance() {
    return g_manager;
}

void log_manager::configure(std::int32_t type, std::uint32_t minLevel,
                            std::initializer_list<std::int32_t> modules) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t count = 0;
    for (std::int32_t module : modules) {
        if (count == kMaxModules)
            break;
        m_arrModules[count++] = module;
    }
    std::sort(m_arrModules.begin(), m_arrModules.begin() + count);
    m_nModuleCount = static_cast<std::size_t>(
        std::unique(m_arrModules.begin(), m_arrModules.begin() + count) - m_arrModules.begin());
    m_unMinLevel.store(minLevel, std::memory_order_relaxed);
    m_nType.store(type, std::memory_order_relaxed);
}

bool log_manager::contains_module(std::int32_t module) const {
    return std::binary_search(m_arrModules.begin(), m_arrModules.begin() + m_nModuleCount, module);
}

void log_manager::output(std::int32_t /*module*/, const char* /*baseName*/, const char* line,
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
            // The file device is made at its first line; until the devices
            // exist there is none to make, and the line is dropped.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_pFile)
                m_pFile->log_output(line, length);
            break;
        }
        case LOG_TYPE_SHAREMEM:
            // Written under the lock through the shared-memory channel once
            // the log devices provide one; without it the line is dropped.
            break;
        default:
            break;
    }
}

}  // namespace ksx_core_log
