// SPDX-License-Identifier: Apache-2.0
#include "platform/WindowBackendChoice.h"

#include <atomic>
#include <memory>

#include "platform/Process.h"

#include "platform/headless/HeadlessBackend.h"
#include "platform/ui/WindowBackend.h"

namespace ksx {

namespace {

std::atomic<DisplayLostHandler> g_displayLost{nullptr};

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) {
    g_displayLost.store(handler);
}

void EndForLostDisplay() {
    // The handler's own clean-up may meet the dead display again: the second
    // time ends at once.
    static std::atomic<bool> s_bEnding{false};
    if (!s_bEnding.exchange(true)) {
        if (DisplayLostHandler handler = g_displayLost.load())
            handler();
    }
    ExitProcess(1);
}

bool UseWindowBackend(WindowBackendKind kind) {
    switch (kind) {
        case WindowBackendKind::kNone:
            SetWindowBackend(nullptr);
            return true;
        case WindowBackendKind::kHeadless:
            SetWindowBackend(std::make_shared<HeadlessBackend>());
            return true;
    }
    return false;
}

}  // namespace ksx
