// SPDX-License-Identifier: Apache-2.0
#include "platform/headless/HeadlessBackend.h"

#include <algorithm>

namespace ksx {

// Keeps one record per window in place of a real display, and feeds input to windows as messages.
// The window calls write what they are told into m_windows, Present adds the pixels, and State
// hands out a copy for inspection. m_mutex guards the map in each of these calls. The mouse
// functions leave the records alone and only post, so their effect shows once the window's thread
// has run its message loop.
bool HeadlessBackend::CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD style) {
    std::lock_guard<std::mutex> lock(m_mutex);
    NativeState& s = m_windows[hwnd];
    s.rect = rect;
    s.style = style;
    return true;
}

void HeadlessBackend::DestroyNativeWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows.erase(hwnd);
}

void HeadlessBackend::ShowNativeWindow(HWND hwnd, int command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Indexing makes a default record when hwnd has none; the other setters do the same.
    m_windows[hwnd].showCommand = command;
}

void HeadlessBackend::SetNativeRect(HWND hwnd, const RECT& rect) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows[hwnd].rect = rect;
}

void HeadlessBackend::SetNativeShape(HWND hwnd, int cornerWidth, int cornerHeight) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows[hwnd].cornerWidth = cornerWidth;
    m_windows[hwnd].cornerHeight = cornerHeight;
}

void HeadlessBackend::SetNativeTitle(HWND hwnd, const std::string& title) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows[hwnd].title = title;
}

void HeadlessBackend::BeginNativeMove(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_windows[hwnd].moves;
}

void HeadlessBackend::Present(HWND hwnd, const FrameView& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    NativeState& s = m_windows[hwnd];
    ++s.presents;
    // As on a screen: only the changed part is put over what was shown, and
    // a frame of another size starts from nothing.
    RECT part = frame.changed;
    // Both sides are compared, not the pixel count: 100x50 and 50x100 need equal storage but lay
    // out their rows differently.
    if (s.width != frame.width || s.height != frame.height) {
        s.width = frame.width;
        s.height = frame.height;
        s.frame.assign(
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height), 0);
    }
    // The changed part is cut to the frame, so a part from -5 to 120 in a frame 100 wide copies
    // columns 0 to 99.
    part.left = std::max<LONG>(part.left, 0);
    part.top = std::max<LONG>(part.top, 0);
    part.right = std::min<LONG>(part.right, frame.width);
    part.bottom = std::min<LONG>(part.bottom, frame.height);
    for (LONG y = part.top; y < part.bottom; ++y) {
        // Source rows are stride pixels apart, stored rows exactly width: with width 4 and stride
        // 8, row 2 is read from offset 16 and written at 8.
        const std::uint32_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.stride;
        std::copy(row + part.left, row + part.right,
                  s.frame.begin() + static_cast<std::ptrdiff_t>(y) * frame.width + part.left);
    }
}

bool HeadlessBackend::State(HWND hwnd, NativeState* out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Uses find rather than indexing, so asking about an unknown window does not create a record.
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

HeadlessBackend* HeadlessBackend::Active() {
    // The pointer form of the cast gives null for another backend, where a reference cast would
    // throw.
    return dynamic_cast<HeadlessBackend*>(&GetWindowBackend());
}

void HeadlessBackend::KeyDown(HWND hwnd, WPARAM virtualKey, bool shift, bool control,
                              bool alt) {
    NativeKeyDown(hwnd, virtualKey, shift, control, alt);
}

void HeadlessBackend::MouseMove(HWND hwnd, int x, int y) {
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

void HeadlessBackend::MouseDown(HWND hwnd, int x, int y) {
    // The move goes first, so the window has seen the pointer at this point before the button goes
    // down.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    PostMessageW(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(x, y));
}

void HeadlessBackend::MouseUp(HWND hwnd, int x, int y) {
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void HeadlessBackend::Click(HWND hwnd, int x, int y) {
    MouseDown(hwnd, x, y);
    MouseUp(hwnd, x, y);
}

void HeadlessBackend::MouseLeave(HWND hwnd) {
    PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
}

}  // namespace ksx
