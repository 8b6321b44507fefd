// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as the switch file: the registry text parses to unique,
// named values, and the log switches read from it through the registry calls
// stay within their bounds (no type: nothing else is taken).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log/LogSwitches.h"
#include "platform/Registry.h"
#include "platform/RegistryText.h"

namespace {

char g_szPath[] = "/dev/shm/ksx-fuzz-switches-XXXXXX";

void RemoveSwitchFile() {
    unlink(g_szPath);
}

// One file in memory for every input, named to the reader by the variable.
const char* SwitchFile() {
    static const bool made = [] {
        int fd = mkstemp(g_szPath);
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit(RemoveSwitchFile);
        setenv(ksx::kRegistryFileVariable, g_szPath, 1);
        return true;
    }();
    (void)made;
    return g_szPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ksx::RegistryValue> values = ksx::ParseRegistryText(text);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].name.empty() || (values[i].type != REG_SZ && values[i].type != REG_DWORD))
            std::abort();
        if (ksx::FindRegistryValue(values, values[i].name) != &values[i])
            std::abort();  // a name appears once
    }

    int fd = open(SwitchFile(), O_WRONLY | O_TRUNC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    close(fd);
    const ksx_core_log::log_switches switches = ksx_core_log::read_log_switches();
    if (switches.moduleCount > ksx_core_log::kMaxLogModules)
        std::abort();
    if (switches.type == -1 && (switches.moduleCount != 0 || switches.minLevel != 0xFFFFFFFFu) &&
        !ksx::FindRegistryValue(values, L"EnableLogType"))
        std::abort();
    return 0;
}
