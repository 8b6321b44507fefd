// SPDX-License-Identifier: Apache-2.0
#include "platform/WindowBackendChoice.h"

#include <memory>

#include "platform/headless/HeadlessBackend.h"
#include "platform/ui/WindowBackend.h"

namespace ksx {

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
