// SPDX-License-Identifier: Apache-2.0
// Handing a registered message to the top-level windows of another process
// of the same user. Each process listens, from its first top-level window on
// (or earlier, when the program starts the listener itself), on a Unix
// datagram socket named after its pid in the user's private lock folder
// (ksx::UserLockDir: no other account may enter it, so none can send there
// or take the name); a message travels by its registered name (numbers are
// handed out per process) with its two parameters. The receiver also checks
// the kernel's sender credentials (this user only), takes only datagrams up
// to kMaxProcessPostBytes for names it registered itself, at most a batch
// of them per turn, and hands each different one of a batch once to each of
// its top-level windows; then it answers every sender that can be answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WinUser.h"

namespace ksx {

inline constexpr std::size_t kMaxProcessPostBytes = 512;

struct ProcessPost {
    std::wstring strName;  // the registered message's name
    std::uint64_t ullWParam = 0;
    std::int64_t llLParam = 0;
};

// The datagram: "KSXPOST1", wParam and lParam as 8-byte little-endian
// numbers, the name's length in UTF-8 bytes (2 bytes) and the name. Empty
// when the name is empty or would not fit.
std::string EncodeProcessPost(const ProcessPost& post);
// False for anything that is not exactly one such datagram.
bool DecodeProcessPost(std::string_view bytes, ProcessPost* out);

// The listening socket of process pid: "<UserLockDir>/ksx-post-<pid>";
// empty when there is no lock folder or the path would not fit.
std::string ProcessPostSocketPath(DWORD pid);

// Sends message (a registered one) to the process pid without waiting; true
// when the datagram was handed to a listening socket of that pid. The
// message reaches nobody when that process has no top-level window yet.
bool PostToProcessWindows(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam);

// Sends it and waits up to dwAnswerMs for the answer of process pid (by the
// kernel's credentials of the answer: that pid, this user), which comes
// once its windows' thread has handled the message (at once while it has no
// top-level window yet). False without an answer in time: no such process
// listens, or its windows' thread is stuck.
bool PostToProcessWindowsAndWait(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam,
                                 DWORD dwAnswerMs);

// Starts this process's listener once (later calls do nothing); the window
// layer calls it when a top-level window is created. False when the socket
// could not be made.
bool StartProcessPostListener();

}  // namespace ksx
