// SPDX-License-Identifier: Apache-2.0
// Where windows live: the program chooses once, before its first window.
// Until it has chosen, the layer has no window system: message-only windows
// and thread queues work, creating any other window fails.
#pragma once

#include <string>

namespace ksx {

// How the desktop knows the program's windows: the title they show and the
// window class a desktop entry names (X11 WM_CLASS, the Wayland app id).
// Empty parts leave the backend's own choice (no title; the executable's
// file name as class). Set it before choosing the display
// (platform/DisplayBackendChoice.h).
struct ApplicationIdentity {
    std::string strTitle;
    std::string strWindowClass;
    // A PNG beside the executable (a file name), shown as the windows' icon
    // (_NET_WM_ICON on X11); empty or missing: none.
    std::string strIconFile;
};
void SetApplicationIdentity(const ApplicationIdentity& identity);
ApplicationIdentity GetApplicationIdentity();

enum class WindowBackendKind {
    kNone,      // no window system (the state before a choice)
    kHeadless,  // windows without a display: tests, tools, hidden windows
};

// Makes kind the window system of every window created afterwards (the
// user's display: UseDisplayWindowBackend). Choose before the first window
// is created: windows that exist do not move to the new backend.
bool UseWindowBackend(WindowBackendKind kind);

// What the program does when the connection to its display is lost (the X
// server or the Wayland compositor went away, the display socket broke):
// called once, on the UI thread, from inside the message loop, when the
// display can no longer be used; native windows are then only forgotten.
// The process ends with status 1 when it returns (also without a handler),
// so a window never outlives its display.
using DisplayLostHandler = void (*)();
void SetDisplayLostHandler(DisplayLostHandler handler);

}  // namespace ksx
