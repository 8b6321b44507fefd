// SPDX-License-Identifier: Apache-2.0
#include "platform/sdl/SdlConnection.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace ksx {

namespace {

// libwayland-client's handler type: a printf format and its arguments.
using WaylandLogFunc = void (*)(const char*, va_list);
using WaylandSetLogHandler = void (*)(WaylandLogFunc);
// Xlib's: the display, as an opaque pointer here.
using XIOErrorHandler = int (*)(void*);
using XSetIOErrorHandlerFunc = XIOErrorHandler (*)(XIOErrorHandler);

void (*g_pfnX11Lost)() = nullptr;

void DropSdlLog(void*, int, SDL_LogPriority, const char*) {}

void DropWaylandLog(const char*, va_list) {}

// The library's own format, which it printed itself before.
__attribute__((format(printf, 1, 0))) void WaylandLogToStderr(const char* pszFormat,
                                                               va_list args) {
    std::vfprintf(stderr, pszFormat, args);
}

// SDL opens the Wayland client library by its soname: the handler set on
// the copy loaded here is the one SDL's calls use. Null where the library
// is not installed (nothing of it can print then).
WaylandSetLogHandler WaylandLogSetter() {
    static void* const s_library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (s_library == nullptr)
        return nullptr;
    return reinterpret_cast<WaylandSetLogHandler>(dlsym(s_library, "wl_log_set_handler_client"));
}

int OnX11IOError(void*) {
    if (g_pfnX11Lost != nullptr)
        g_pfnX11Lost();
    return 0;  // not reached: Xlib would exit(1) after it
}

}  // namespace

CQuietDisplayOpen::CQuietDisplayOpen() {
    SDL_LogGetOutputFunction(&m_pfnOldOutput, &m_pOldUserdata);
    SDL_LogSetOutputFunction(DropSdlLog, nullptr);
    if (WaylandSetLogHandler set = WaylandLogSetter())
        set(DropWaylandLog);
}

void CQuietDisplayOpen::Keep() {
    SDL_LogSetOutputFunction(m_pfnOldOutput, m_pOldUserdata);
    if (WaylandSetLogHandler set = WaylandLogSetter())
        set(WaylandLogToStderr);
    m_bKept = true;
}

CQuietDisplayOpen::~CQuietDisplayOpen() {
    // A display that did not open leaves the libraries quiet: the program
    // says why and ends.
    if (!m_bKept)
        SDL_LogSetOutputFunction(m_pfnOldOutput, m_pOldUserdata);
}

void WatchX11Connection(void (*onLost)()) {
    // The Xlib that SDL loaded: RTLD_NOLOAD never brings in a second one.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return;
    auto set = reinterpret_cast<XSetIOErrorHandlerFunc>(dlsym(library, "XSetIOErrorHandler"));
    if (set == nullptr)
        return;
    g_pfnX11Lost = onLost;
    set(OnX11IOError);
}

}  // namespace ksx
