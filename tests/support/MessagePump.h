// SPDX-License-Identifier: Apache-2.0
// Runs the calling thread's window messages until a condition holds, for
// tests that drive a real (SDL) window with the layer's message loop.
#pragma once

#include <chrono>

#include "platform/WinUser.h"

namespace ksxtest {

// Runs the window's messages for at most timeout, until done() holds.
template <class F>
bool PumpUntil(F done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        SetTimer(nullptr, 77, 20, nullptr);  // bounds each wait
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, 77);
    return true;
}

}  // namespace ksxtest
