// SPDX-License-Identifier: Apache-2.0
// The user's display as the window system (SDL). Apart from the other
// choices (WindowBackendChoice.h) because it lives in the display library,
// which only programs that show a window link.
#pragma once

namespace ksx {

// Makes the user's display the window system of every window created
// afterwards. False (and nothing changed) when no display can be opened.
// Set the application identity first; choose before the first window.
bool UseDisplayWindowBackend();

}  // namespace ksx
