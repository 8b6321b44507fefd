// SPDX-License-Identifier: Apache-2.0
#include "View/KeyCommands.h"

namespace KeyCommands {

Command ForKey(WPARAM virtualKey, bool shift, bool control, bool alt) {
    if (alt) {
        return virtualKey == VK_F4 && !control ? Command::kClose : Command::kNone;
    }
    if (control) {
        return virtualKey == 'Q' ? Command::kClose : Command::kNone;
    }
    switch (virtualKey) {
        case VK_RETURN:
        case VK_SPACE:
            return Command::kPress;
        case VK_ESCAPE:
            return Command::kCancel;
        case VK_TAB:
            return shift ? Command::kFocusPrevious : Command::kFocusNext;
        case 'M':
            return Command::kMinimise;
        default:
            return Command::kNone;
    }
}

}  // namespace KeyCommands
