// SPDX-License-Identifier: Apache-2.0
// What window managers, panels and tools read of a top-level window on X11,
// set the way they expect it where SDL sets it otherwise.
#pragma once

#include <string>

struct SDL_Window;

namespace ksx {

// WM_NAME as STRING when Latin-1 holds the title (UTF8_STRING otherwise),
// _NET_WM_NAME as UTF8_STRING, and no WM_TRANSIENT_FOR: a main window is
// nobody's dialog. Nothing on another video driver.
void ApplyX11TopLevelManners(SDL_Window* window, const std::string& title);

// The launcher's startup notification ends when the window is shown: the
// window carries _NET_WM_STARTUP_ID and a "remove" message goes to the root
// window. id is DESKTOP_STARTUP_ID; nothing when empty.
void CompleteX11Startup(SDL_Window* window, const std::string& id);

// The "remove" message of the startup-notification protocol for id, quoted
// as the protocol asks (backslash before space, quote and backslash).
std::string StartupRemoveMessage(const std::string& id);

// The title's Latin-1 bytes; false when a character lies beyond U+00FF or
// the UTF-8 is broken.
bool Utf8ToLatin1(const std::string& utf8, std::string* latin1);

}  // namespace ksx
