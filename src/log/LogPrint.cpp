// SPDX-License-Identifier: Apache-2.0
#include "log/LogPrint.h"

#include <cstdarg>
#include <cstdio>

#include "log/LogLine.h"
#include "log/LogManager.h"
#include "log/LogModuleTable.h"
#include "platform/LastError.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "platform/WideFormat.h"

namespace ksx_core_log {
namespace {

// Turns a printf-style call into one finished log line and passes it to the manager. Both entry
// points ask the filters first, so a dropped line is never formatted; they then expand the message
// into a stack buffer, and EmitLine adds the time, thread and names. The wide entry point narrows
// its text and joins the same path from there. A line can go to the device, to the view, or to
// both.
constexpr std::size_t kMessageSize = 1024;
// Four bytes per character: a whole 1023-character wide message always fits
// in UTF-8, so a long non-ASCII message is never dropped.
constexpr std::size_t kNarrowSize = 4 * kMessageSize;

bool HasDevice(std::int32_t type) {
    return type >= LOG_TYPE_LOGVIEW && type <= LOG_TYPE_CONSOLE;
}

// Whether a line of this level and module goes anywhere.
bool Wanted(std::uint32_t level, std::int32_t module) {
    const log_manager& manager = log_manager::instance();
    return manager.passes(level, module) &&
           (HasDevice(manager.device_type()) || manager.view() != nullptr);
}

void EmitLine(std::uint32_t level, const char* sourceFile, std::int32_t module,
              const char* message) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char baseName[kBaseNameSize];
    log_base_name(sourceFile, baseName);
    char line[kLineSize];
    log_manager& manager = log_manager::instance();
    // Both destinations share the one line buffer, so the device's text must be sent before the
    // second build overwrites it with the level the view wants shown.
    auto build = [&](std::uint32_t shown) {
        int length = log_build_line(line, sizeof line, GetCurrentThreadId(), now, shown,
                                    log_module_name(module), baseName, message);
        // A reported length at or past the buffer is cut to one less than its size, so the outputs
        // are never given more than line holds. A negative length passes through, and the callers
        // then skip the line.
        if (length >= 0 && static_cast<std::size_t>(length) >= sizeof line)
            length = sizeof line - 1;
        return length;
    };
    if (HasDevice(manager.device_type())) {
        const int length = build(level);
        if (length >= 0)
            manager.output(module, baseName, line, length);
    }
    if (const log_view* pView = manager.view()) {
        const int length = build(pView->level_for != nullptr ? pView->level_for(level, module)
                                                             : level);
        if (length >= 0)
            manager.output_view(line, length);
    }
}

}  // namespace

void log_print(std::uint32_t level, const char* source_file, std::int32_t module,
               const char* format, ...) {
    if (!Wanted(level, module))
        return;

    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and the terminator.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    EmitLine(level, source_file, module, message);
}

void log_print_w(std::uint32_t level, const char* source_file, std::int32_t module,
                 const wchar_t* format, ...) {
    if (!Wanted(level, module))
        return;

    // Taken before formatting, conversion and output, which may change the last error; the
    // matching restore has to stay the final step.
    const DWORD savedError = GetLastError();
    wchar_t wide[kMessageSize];
    va_list args;
    va_start(args, format);
    ksx::FormatWideV(wide, kMessageSize, format, args);
    va_end(args);
    char message[kNarrowSize];
    ksx::WideToNarrowCut(wide, message, sizeof message);
    EmitLine(level, source_file, module, message);
    SetLastError(savedError);
}

}  // namespace ksx_core_log
