// SPDX-License-Identifier: Apache-2.0
// Small diagnostics files a program appends lines to (failreason.txt).
#pragma once

#include <string>
#include <string_view>

namespace ksx {

// Where the diagnostics file name goes: the current folder when it is
// writable (a program started from a desktop menu runs in the user's
// home), else "$XDG_STATE_HOME/orlspeedtest/" (default
// "~/.local/state/orlspeedtest/", created mode 0700). Empty when neither
// can be had.
std::string DiagnosticsFilePath(const std::string& strName);

// Appends bytes to the file, creating it (mode 0666 less the umask) when it
// is missing. A symbolic link in its place is not followed and anything but
// a plain file is not written. False when the file cannot be opened or
// written.
bool AppendToFile(const std::string& strPath, std::string_view bytes);

}  // namespace ksx
