// SPDX-License-Identifier: Apache-2.0
// Starting the bug-report tool from a crash handler. Everything the start
// needs (path, argument vector, inherited descriptor, signal settings) is
// prepared once at installation, so the start itself allocates nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

namespace ksx {

// The descriptor number under which the tool inherits the completion pipe.
inline constexpr int kCrashToolEventFd = 3;
// How long a crashed process waits for the tool before it ends anyway.
inline constexpr DWORD kCrashToolWaitMs = 60000;

// Prepares the start of the tool at toolPath (ksx::CrashToolPath()), with
// "/silence" when bSilent. Not signal-safe. False when the completion pipe
// cannot be made.
bool PrepareCrashTool(const std::wstring& toolPath, bool bSilent, DWORD waitMs);

// Starts the prepared tool with "/buginfo:<event>:<process>:<block>:<pid>",
// allows it to read this process, and waits until it writes its completion
// byte, exits, or the wait limit passes (signal-safe). False when the tool
// is missing or could not be started.
bool RunCrashTool(const void* pBlock);

// "/buginfo:" and the four numbers, as RunCrashTool hands them: three
// 16-digit upper-case hexadecimal values and a decimal one. Writes at most
// cap bytes including the NUL; returns the length (signal-safe).
std::size_t FormatBugInfoArgument(char* dst, std::size_t cap, std::uint64_t event,
                                  std::uint64_t process, std::uint64_t block, std::uint64_t pid);

}  // namespace ksx
