// SPDX-License-Identifier: Apache-2.0
// The desktop's clipboard, for text: what the window backend in use offers
// (SDL's clipboard on a display; the process's own without one).
#pragma once

#include <string>

namespace ksx {

// UI thread. False when the window system took nothing.
bool SetClipboardText(const std::wstring& strText);
std::wstring GetClipboardText();

}  // namespace ksx
