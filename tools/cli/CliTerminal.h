// SPDX-License-Identifier: Apache-2.0
// The terminal the live line is drawn on: its width, and word when it
// changes. The command-line test's own small part of the operating system.
#pragma once

namespace ksxcli {

// The width of the terminal on fd in columns; 0 when fd is no terminal or
// it tells none.
int TerminalColumns(int fd);

// From now on a change of the terminal's size (SIGWINCH) is noted;
// TakeTerminalResize tells whether one came since it was last asked.
void WatchTerminalResize();
bool TakeTerminalResize();

}  // namespace ksxcli
