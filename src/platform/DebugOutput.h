// SPDX-License-Identifier: Apache-2.0
// Text for a debugger. There is no debugger channel on this platform; the
// text goes to standard error, where a developer running the program sees it.
#pragma once

void OutputDebugStringA(const char* text);
