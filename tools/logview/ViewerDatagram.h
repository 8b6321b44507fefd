// SPDX-License-Identifier: Apache-2.0
// What the viewer makes of one datagram of its socket: whose it is, and the
// line it prints.
//
// The socket's abstract name carries no rights: any local account may send
// to it. A datagram of another account is not shown (root's aside, which
// could write to the terminal anyway), and no text reaches the terminal
// with its control characters: "ESC]0;..." would retitle the window, others
// clear the screen or colour what follows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ksxlogview {

// Whether a datagram sent by senderUid (-1: no credentials came with it) is
// shown by the viewer that runs as viewerUid.
bool ShowDatagramOf(long senderUid, unsigned viewerUid, bool anyUser);

// The text with every control character written as an escape: C0 controls
// but the tab, DEL and the C1 controls as \xNN (C1 by its code point,
// \x9b), a backslash as "\\", bytes that are no UTF-8 as \xNN. Everything
// else stays as it was.
std::string EscapeControls(std::string_view text);

// One datagram as the line to print: up to its first NUL (senders may send
// the terminator along), without the line end it carries, escaped.
std::string DatagramLine(const char* data, std::size_t size);

}  // namespace ksxlogview
