// SPDX-License-Identifier: Apache-2.0
// The process's logging state: which device lines go to, the minimum level
// and the set of modules let through. Fixed at start-up by the switches,
// read without a lock afterwards; device output is serialised by the
// manager's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace ksx_core_log {

enum : std::int32_t {
    LOG_TYPE_NONE = -1,
    LOG_TYPE_LOGVIEW = 1,
    LOG_TYPE_FILE = 2,
    LOG_TYPE_SHAREMEM = 3,
    LOG_TYPE_DEBUGGER = 4,
    LOG_TYPE_CONSOLE = 5,
};

// A device of type 1 or 2. Devices live until the process ends.
class base_log_device {
public:
    virtual void log_output(const char* line, int length) = 0;

protected:
    ~base_log_device() = default;
};

class log_device_sharedmem;
struct log_switches;

// A view of the log apart from its devices (a tool's verbose output): it
// gets every line that passes the filters, built with the level it chooses
// to show, while the devices keep the designed levels.
struct log_view {
    // The level the view shows for a line of this level and module.
    std::uint32_t (*level_for)(std::uint32_t level, std::int32_t module);
    // Takes one line; called under the manager's lock.
    void (*write)(const char* line, int length);
};

class log_manager {
public:
    static log_manager& instance();

    // What 129 characters of module list can name.
    static constexpr std::size_t kMaxModules = 65;

    constexpr log_manager() = default;
    log_manager(const log_manager&) = delete;
    log_manager& operator=(const log_manager&) = delete;

    // Start-up configuration, before any other thread logs: the static
    // initialiser applies the switches; tests and tools may set their own.
    // The viewer and ring devices are made here when the type needs them
    // (with the names of the environment at that time); the file device at
    // its first line. At most kMaxModules module numbers are kept.
    void configure(std::int32_t type, std::uint32_t minLevel,
                   std::initializer_list<std::int32_t> modules = {});
    void configure(std::int32_t type, std::uint32_t minLevel, const std::int32_t* modules,
                   std::size_t moduleCount);
    void apply(const log_switches& switches);

    // The two filters, in order: level, then module set (empty lets all pass).
    bool passes(std::uint32_t level, std::int32_t module) const {
        if (level < m_unMinLevel.load(std::memory_order_relaxed))
            return false;
        if (m_nModuleCount == 0)
            return true;
        return contains_module(module);
    }
    std::int32_t device_type() const { return m_nType.load(std::memory_order_relaxed); }

    // Start-up configuration too: the view (null: none), which outlives
    // every line.
    void set_view(const log_view* view) { m_pView.store(view, std::memory_order_relaxed); }
    const log_view* view() const { return m_pView.load(std::memory_order_relaxed); }
    // Sends one line built for the view to it under the lock.
    void output_view(const char* line, int length);

    // Sends one built line to the active device under the lock.
    void output(std::int32_t module, const char* baseName, const char* line, int length);

private:
    bool contains_module(std::int32_t module) const;

    std::atomic<std::int32_t> m_nType{LOG_TYPE_NONE};
    std::atomic<std::uint32_t> m_unMinLevel{0xFFFFFFFFu};
    // Sorted, no duplicates. A fixed array keeps the manager trivially
    // destructible: detached threads may still log while the process exits.
    std::array<std::int32_t, kMaxModules> m_arrModules{};
    std::size_t m_nModuleCount = 0;
    base_log_device* m_pLogView = nullptr;
    base_log_device* m_pFile = nullptr;
    std::mutex m_lock;
    log_device_sharedmem* m_pShareMem = nullptr;
    std::atomic<const log_view*> m_pView{nullptr};
};

}  // namespace ksx_core_log
