// SPDX-License-Identifier: Apache-2.0
// The non-client hit test of a skinned window, apart from the window: the
// transparent band, the sizing border, the drag band and the interactive
// controls.
#pragma once

#include "platform/WinUser.h"

namespace KSXShell {

// pt and client are in client coordinates; the insets are distances from the
// client edges. controlClass is the class of the control under the point,
// or null when there is none.
LRESULT SkinHitTest(POINT pt, const RECT& client, const RECT& transparent, const RECT& sizing,
                    const RECT& drag, bool maximised, const wchar_t* controlClass);

// "ButtonUI", "OptionUI" and "RichEditUI" take the pointer themselves.
bool IsInteractiveClass(const wchar_t* controlClass);

}  // namespace KSXShell
