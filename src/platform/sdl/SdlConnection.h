// SPDX-License-Identifier: Apache-2.0
// The display connection under SDL: what its libraries print while the
// display is being opened, and how its loss is noticed.
#pragma once

#include <SDL2/SDL_log.h>

namespace ksx {

// While one exists, SDL's log and the Wayland client library's messages
// ("XDG_RUNTIME_DIR is invalid or not set ...") are kept from standard
// error: a start that cannot open a display says why itself, once. Keep()
// gives them back to standard error for the rest of the process (the
// display is open, and what they say from now on is news).
class CQuietDisplayOpen {
public:
    CQuietDisplayOpen();
    ~CQuietDisplayOpen();
    CQuietDisplayOpen(const CQuietDisplayOpen&) = delete;
    CQuietDisplayOpen& operator=(const CQuietDisplayOpen&) = delete;
    void Keep();

private:
    SDL_LogOutputFunction m_pfnOldOutput = nullptr;
    void* m_pOldUserdata = nullptr;
    bool m_bKept = false;
};

// On the X11 driver: Xlib's fatal I/O error (the server went away, EPIPE or
// ECONNRESET on its socket) calls onLost instead of Xlib's exit(1), on the
// thread that met it. onLost must not return. Other drivers report the loss
// through SDL's quit event.
void WatchX11Connection(void (*onLost)());

}  // namespace ksx
