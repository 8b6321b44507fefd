// SPDX-License-Identifier: Apache-2.0
// The process itself: its command line as one text, and its end.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

// The command line the process was started with, as one text: the arguments
// of /proc/self/cmdline quoted the way CommandLineToArgvW splits them again.
// Read once; the text lives as long as the process.
const wchar_t* GetCommandLineW();

// Ends the process with the given status (its low 8 bits, as Linux keeps
// them): runs the flush functions registered with ksx::AddExitFlush, flushes
// standard output and error, then leaves without static destructors or
// atexit functions, as ExitProcess leaves a running program's threads and
// objects behind.
[[noreturn]] void ExitProcess(UINT exitCode);

namespace ksx {

// A function ExitProcess runs before the process ends (a log device writing
// out what it holds). At most 16; later ones are ignored.
void AddExitFlush(void (*flush)());

// The arguments as one command line: an argument with a blank, a tab or a
// quote, and an empty one, is put in quotes; quotes and the backslashes
// before them are escaped so CommandLineToArgvW gives the argument back.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace ksx
