// SPDX-License-Identifier: Apache-2.0
// Posting a registered message to the top-level windows of another process of
// the same user. Each process listens, from its first top-level window on, on
// an abstract Unix datagram socket named after its uid and pid; a message
// travels by its registered name (numbers are handed out per process) with
// its two parameters. The receiver takes datagrams only from its own user
// (abstract sockets have no file rights, so the kernel's sender credentials
// decide), only up to kMaxProcessPostBytes, only for names it registered
// itself, and posts them to each of its top-level windows.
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

// The listening socket's abstract name (without the leading NUL).
std::string ProcessPostSocketName(std::uint32_t uid, DWORD pid);

// Sends message (a registered one) to the process pid without waiting; true
// when the datagram was handed to a listening socket of that pid. The
// message reaches nobody when that process has no top-level window yet.
bool PostToProcessWindows(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam);

// Starts this process's listener once (later calls do nothing); the window
// layer calls it when a top-level window is created. False when the socket
// could not be made.
bool StartProcessPostListener();

}  // namespace ksx
