// SPDX-License-Identifier: Apache-2.0
#include "platform/DisplayBackendChoice.h"

#include <memory>

#include "platform/ui/WindowBackend.h"

namespace ksx {

bool UseDisplayWindowBackend() {
    std::shared_ptr<IWindowBackend> display = CreateDisplayBackend();
    if (!display)
        return false;
    SetWindowBackend(std::move(display));
    return true;
}

}  // namespace ksx
