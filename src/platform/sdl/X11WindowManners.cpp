// SPDX-License-Identifier: Apache-2.0
#include "platform/sdl/X11WindowManners.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ksx {

bool Utf8ToLatin1(const std::string& utf8, std::string* latin1) {
    latin1->clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1->push_back(static_cast<char>(c));
            continue;
        }
        // Two bytes, C2 or C3 first, reach U+0080..U+00FF; anything else is
        // beyond Latin-1 or broken.
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) {
            return false;
        }
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        latin1->push_back(static_cast<char>(((c & 0x03) << 6) | (next & 0x3F)));
        ++i;
    }
    return true;
}

std::string StartupRemoveMessage(const std::string& id) {
    std::string out = "remove: ID=";
    for (const char c : id) {
        if (c == ' ' || c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

void CompleteX11Startup(SDL_Window* window, const std::string& id) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (id.empty() || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_STARTUP_ID", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(id.data()),
                    static_cast<int>(id.size()));
    // The message travels in pieces of 20 bytes, NUL-ended: the first of
    // type _NET_STARTUP_INFO_BEGIN, the others _NET_STARTUP_INFO.
    const std::string message = StartupRemoveMessage(id);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    const Window root = DefaultRootWindow(display);
    const std::size_t total = message.size() + 1;
    for (std::size_t at = 0; at < total; at += 20) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = display;
        e.xclient.window = xwindow;
        e.xclient.message_type = at == 0 ? begin : more;
        e.xclient.format = 8;
        for (std::size_t i = 0; i < 20 && at + i < total; ++i) {
            e.xclient.data.b[i] = at + i < message.size() ? message[at + i] : '\0';
        }
        XSendEvent(display, root, False, PropertyChangeMask, &e);
    }
    XFlush(display);
}

void ApplyX11TopLevelManners(SDL_Window* window, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // SDL sets WM_NAME in the locale's encoding ("UTF-8" as its type under a
    // UTF-8 locale), which tools that search by name do not read.
    std::string latin1;
    if (Utf8ToLatin1(title, &latin1)) {
        XChangeProperty(display, xwindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()),
                        static_cast<int>(latin1.size()));
    } else {
        XChangeProperty(display, xwindow, XA_WM_NAME, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
    }
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    // A borderless SDL window is made transient for the root window, which
    // panels and task switchers take for "no application window".
    XDeleteProperty(display, xwindow, XA_WM_TRANSIENT_FOR);
    XFlush(display);
}

}  // namespace ksx
