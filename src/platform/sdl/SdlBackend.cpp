// SPDX-License-Identifier: Apache-2.0
#include "platform/sdl/SdlBackend.h"

#include <SDL2/SDL_shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ksxbase/RegularFile.h"
#include "platform/ImageCodec.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "platform/sdl/SdlConnection.h"
#include "platform/sdl/X11WindowManners.h"

namespace ksx {

namespace {

// The one display backend of the process, for Xlib's I/O error callback.
std::atomic<SdlBackend*> g_pOpenBackend{nullptr};

void OnX11ConnectionLost() {
    if (SdlBackend* backend = g_pOpenBackend.load())
        backend->ConnectionLost();
    EndForLostDisplay();
}

SDL_HitTestResult HitTest(SDL_Window* window, const SDL_Point* area, void* data) {
    HWND hwnd = static_cast<HWND>(data);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // The window answers in screen coordinates, as on the original system.
    const LRESULT code = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x + area->x, y + area->y));
    switch (code) {
        case HTCAPTION:
            return SDL_HITTEST_DRAGGABLE;
        case HTTOPLEFT:
            return SDL_HITTEST_RESIZE_TOPLEFT;
        case HTTOP:
            return SDL_HITTEST_RESIZE_TOP;
        case HTTOPRIGHT:
            return SDL_HITTEST_RESIZE_TOPRIGHT;
        case HTRIGHT:
            return SDL_HITTEST_RESIZE_RIGHT;
        case HTBOTTOMRIGHT:
            return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case HTBOTTOM:
            return SDL_HITTEST_RESIZE_BOTTOM;
        case HTBOTTOMLEFT:
            return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        case HTLEFT:
            return SDL_HITTEST_RESIZE_LEFT;
        default:
            return SDL_HITTEST_NORMAL;
    }
}

// The window's keys as virtual keys; 0 for the rest. Letters by their
// meaning on the user's layout, as SDL's key codes are.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_F4:
            return VK_F4;
        default:
            break;
    }
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    return 0;
}

}  // namespace

std::shared_ptr<IWindowBackend> CreateDisplayBackend() {
    auto backend = std::make_shared<SdlBackend>();
    if (!backend->Open()) {
        return nullptr;
    }
    return backend;
}

bool SdlBackend::Open() {
    const ApplicationIdentity identity = GetApplicationIdentity();
    m_strTitle = identity.strTitle;
    // Taken from the environment, so that programs started later (the
    // browser of a share button) do not end a startup that is not theirs.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) {
        m_strStartupId = id;
        unsetenv("DESKTOP_STARTUP_ID");
    }
    if (!identity.strIconFile.empty()) {
        m_strIconPath = WideToNarrow(GetExecutableDir()) + identity.strIconFile;
    }
    if (!identity.strWindowClass.empty()) {
        // SDL reads the class from these when the video starts; a value the
        // user set stays.
        setenv("SDL_VIDEO_X11_WMCLASS", identity.strWindowClass.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", identity.strWindowClass.c_str(), 0);
    }
    if (!identity.strTitle.empty()) {
        SDL_SetHint(SDL_HINT_APP_NAME, identity.strTitle.c_str());
    }
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL would turn SIGINT and SIGTERM into a quit event nobody asked for,
    // and a program told to end would go on running.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the window is the window's own business (SC_CLOSE); SDL's quit
    // event is then left to mean that the display went away.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    CQuietDisplayOpen quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return false;
    }
    // Without a display SDL falls back to drivers that draw nowhere; a window
    // there would run unseen. Only a user who names such a driver gets one.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (wanted == nullptr || std::strcmp(wanted, driver) != 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    // The skin engine paints in software. Left to itself SDL would put that
    // bitmap on screen through a GL texture, loading a GL driver (llvmpipe on
    // a machine without one: ~77 MB and a thread per core) and making the
    // window twice; X11 has a shared-memory framebuffer of its own, so the
    // frame goes there. Wayland has no such path in SDL 2, and keeps the
    // default. A value the user set stays.
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    }
    m_uWakeEvent = SDL_RegisterEvents(1);
    m_bOpen = m_uWakeEvent != static_cast<Uint32>(-1);
    if (m_bOpen) {
        quiet.Keep();
        g_pOpenBackend.store(this);
        if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
            WatchX11Connection(OnX11ConnectionLost);
        }
    }
    return m_bOpen;
}

void SdlBackend::ConnectionLost() {
    m_bLost.store(true);
}

SdlBackend::~SdlBackend() {
    SdlBackend* self = this;
    g_pOpenBackend.compare_exchange_strong(self, nullptr);
    if (m_bLost.load()) {
        return;  // every SDL call would meet the dead connection again
    }
    for (auto& [hwnd, n] : m_windows) {
        SDL_DestroyWindow(n.window);
    }
    if (m_bOpen) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        // Only a full quit closes the D-Bus connection the video start opened;
        // the image and text parts never needed an initialised SDL.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }
}

bool SdlBackend::CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD /*style*/) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    Native n;
    // A shaped window where the driver has them, so rounded corners are real;
    // otherwise a plain borderless one.
    n.window =
        SDL_CreateShapedWindow(m_strTitle.c_str(), static_cast<unsigned>(rect.left),
                               static_cast<unsigned>(rect.top), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    n.shaped = n.window != nullptr;
    if (n.window == nullptr) {
        n.window = SDL_CreateWindow(m_strTitle.c_str(), rect.left, rect.top, w, h,
                                    SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    }
    if (n.window == nullptr) {
        return false;
    }
    SDL_SetWindowPosition(n.window, rect.left, rect.top);
    SDL_SetWindowHitTest(n.window, HitTest, hwnd);
    ApplyX11TopLevelManners(n.window, m_strTitle);
    SetIcon(n.window);
    m_windows[hwnd] = n;
    return true;
}

void SdlBackend::SetIcon(SDL_Window* window) {
    if (m_strIconPath.empty()) {
        return;
    }
    // Read as every file the program reads: no FIFO holds the window up.
    std::string text;
    ksx::ReadRegularFile(m_strIconPath, text, std::size_t(4) << 20);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    Bitmap icon;
    if (bytes.empty() || !DecodeImage(bytes, &icon) || icon.Empty()) {
        return;  // a window without an icon still works
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        icon.pixels.data(), icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

void SdlBackend::DestroyNativeWindow(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    if (it != m_windows.end()) {
        if (!m_bLost.load()) {
            SDL_DestroyWindow(it->second.window);
        }
        m_windows.erase(it);
    }
}

void SdlBackend::ShowNativeWindow(HWND hwnd, int command) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end() || m_bLost.load()) {
        return;
    }
    SDL_Window* w = it->second.window;
    switch (command) {
        case SW_HIDE:
            SDL_HideWindow(w);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            SDL_MinimizeWindow(w);
            break;
        case SW_RESTORE:
            SDL_RestoreWindow(w);
            SDL_RaiseWindow(w);
            break;
        default:
            SDL_ShowWindow(w);
            break;
    }
    if (command != SW_HIDE && !m_strStartupId.empty()) {
        // Shown once: the launcher's busy cursor and the panel's placeholder
        // end here.
        CompleteX11Startup(w, m_strStartupId);
        m_strStartupId.clear();
    }
}

void SdlBackend::SetNativeRect(HWND hwnd, const RECT& rect) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) {
        return;
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(it->second.window, &w, &h);
    SDL_SetWindowPosition(it->second.window, rect.left, rect.top);
    if (w != rect.right - rect.left || h != rect.bottom - rect.top) {
        SDL_SetWindowSize(it->second.window, rect.right - rect.left, rect.bottom - rect.top);
        ApplyShape(it->second);
    }
}

void SdlBackend::SetNativeShape(HWND hwnd, int cornerWidth, int cornerHeight) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) {
        return;
    }
    it->second.cornerWidth = cornerWidth;
    it->second.cornerHeight = cornerHeight;
    ApplyShape(it->second);
}

void SdlBackend::ApplyShape(Native& n) {
    if (!n.shaped) {
        return;
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(n.window, &w, &h);
    SDL_Surface* mask = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (mask == nullptr) {
        return;
    }
    // Opaque inside the rounded rectangle, clear in the four corners.
    const double rx = n.cornerWidth / 2.0;
    const double ry = n.cornerHeight / 2.0;
    SDL_LockSurface(mask);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(mask->pixels) + y * mask->pitch);
        for (int x = 0; x < w; ++x) {
            bool inside = true;
            if (rx > 0 && ry > 0) {
                const double cx = x < rx ? rx : (x >= w - rx ? w - rx : x + 0.5);
                const double cy = y < ry ? ry : (y >= h - ry ? h - ry : y + 0.5);
                const double dx = (x + 0.5 - cx) / rx;
                const double dy = (y + 0.5 - cy) / ry;
                inside = dx * dx + dy * dy <= 1.0;
            }
            row[x] = inside ? 0xFFFFFFFFu : 0x00000000u;
        }
    }
    SDL_UnlockSurface(mask);
    SDL_WindowShapeMode mode;
    mode.mode = ShapeModeBinarizeAlpha;
    mode.parameters.binarizationCutoff = 128;
    SDL_SetWindowShape(n.window, mask, &mode);
    SDL_FreeSurface(mask);
}

void SdlBackend::SetNativeTitle(HWND hwnd, const std::string& title) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) {
        return;
    }
    SDL_SetWindowTitle(it->second.window, title.c_str());
    // SDL writes WM_NAME its own way again.
    ApplyX11TopLevelManners(it->second.window, title);
}

void SdlBackend::RaiseNativeWindow(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    if (it != m_windows.end()) {
        SDL_RaiseWindow(it->second.window);
    }
}

void SdlBackend::Present(HWND hwnd, const FrameView& frame) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end() || m_bLost.load()) {
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(it->second.window);
    if (surface == nullptr) {
        return;
    }
    // Only the changed part is converted and sent; the surface keeps the
    // rest of the frame before.
    const int right = std::min({frame.width, surface->w, static_cast<int>(frame.changed.right)});
    const int bottom =
        std::min({frame.height, surface->h, static_cast<int>(frame.changed.bottom)});
    const int left = std::max(0, static_cast<int>(frame.changed.left));
    const int top = std::max(0, static_cast<int>(frame.changed.top));
    if (right <= left || bottom <= top) {
        return;
    }
    const int bpp = surface->format->BytesPerPixel;
    SDL_LockSurface(surface);
    SDL_ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_ARGB8888,
                      frame.pixels + static_cast<std::ptrdiff_t>(top) * frame.stride + left,
                      frame.stride * 4, surface->format->format,
                      static_cast<Uint8*>(surface->pixels) +
                          static_cast<std::ptrdiff_t>(top) * surface->pitch + left * bpp,
                      surface->pitch);
    SDL_UnlockSurface(surface);
    const SDL_Rect rect{left, top, right - left, bottom - top};
    SDL_UpdateWindowSurfaceRects(it->second.window, &rect, 1);
}

RECT SdlBackend::WorkArea() const {
    SDL_Rect r{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &r);
    return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

bool SdlBackend::IsShaped(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it != m_windows.end() && it->second.shaped;
}

HWND SdlBackend::FromWindowId(Uint32 id) const {
    SDL_Window* window = SDL_GetWindowFromID(id);
    for (const auto& [hwnd, n] : m_windows) {
        if (n.window == window) {
            return hwnd;
        }
    }
    return nullptr;
}

void SdlBackend::Translate(const SDL_Event& e) {
    if (e.type == m_uWakeEvent) {
        m_bWakePending = false;
        return;
    }
    switch (e.type) {
        case SDL_QUIT:
            // With SDL's signal handlers off and no quit on the last window's
            // close, only a display that went away (the Wayland compositor
            // ended, its socket broke) sends it.
            ConnectionLost();
            EndForLostDisplay();
        case SDL_MOUSEMOTION:
            if (HWND h = FromWindowId(e.motion.windowID)) {
                PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(e.motion.x, e.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) {
                break;
            }
            if (HWND h = FromWindowId(e.button.windowID)) {
                const LPARAM at = MAKELPARAM(e.button.x, e.button.y);
                if (e.type == SDL_MOUSEBUTTONUP) {
                    PostMessageW(h, WM_LBUTTONUP, 0, at);
                } else {
                    PostMessageW(h, WM_MOUSEMOVE, 0, at);
                    PostMessageW(h, e.button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 1,
                                 at);
                }
            }
            break;
        case SDL_KEYDOWN:
            if (HWND h = FromWindowId(e.key.windowID)) {
                const WPARAM vk = VirtualKeyOf(e.key.keysym.sym);
                if (vk != 0) {
                    const Uint16 mod = e.key.keysym.mod;
                    NativeKeyDown(h, vk, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0,
                                  (mod & KMOD_ALT) != 0);
                }
            }
            break;
        case SDL_WINDOWEVENT: {
            HWND h = FromWindowId(e.window.windowID);
            if (h == nullptr) {
                break;
            }
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    PostMessageW(h, WM_MOUSELEAVE, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    PostMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    PostMessageW(h, WM_ACTIVATE, WA_INACTIVE, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                    InvalidateRect(h, nullptr, FALSE);
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    NativeWindowMoved(h, e.window.data1, e.window.data2);
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

void SdlBackend::PumpEvents() {
    if (m_bLost.load()) {
        return;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        Translate(e);
    }
}

void SdlBackend::WaitForEvents(int timeoutMs) {
    // Blocks in the video driver until an event or the deadline; a Wake from
    // another thread is an event of its own.
    if (timeoutMs < 0) {
        // 0 from a wait without a deadline is a failure of the connection;
        // waiting again would spin.
        if (SDL_WaitEvent(nullptr) == 0) {
            ConnectionLost();
            EndForLostDisplay();
        }
    } else {
        SDL_WaitEventTimeout(nullptr, timeoutMs);
    }
}

void SdlBackend::Wake() {
    if (m_bWakePending.exchange(true)) {
        return;  // one pending wake-up is enough
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = m_uWakeEvent;
    if (SDL_PushEvent(&e) != 1) {
        m_bWakePending = false;
    }
}

bool SdlBackend::SetClipboardText(const std::string& strText) {
    return !m_bLost.load() && SDL_SetClipboardText(strText.c_str()) == 0;
}

std::string SdlBackend::GetClipboardText() {
    if (m_bLost.load()) {
        return {};
    }
    char* text = SDL_GetClipboardText();
    std::string strText = text != nullptr ? text : "";
    SDL_free(text);
    return strText;
}

}  // namespace ksx
