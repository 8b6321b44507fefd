// SPDX-License-Identifier: Apache-2.0
// What the main window's keys do, apart from the window: Enter or Space
// presses the focused button, or else starts a measurement or measures
// again; Escape cancels; Ctrl+Q or Alt+F4 closes; Tab and Shift+Tab move the
// focus over the buttons; M minimises.
#pragma once

#include "platform/WinUser.h"

namespace KeyCommands {

enum class Command { kNone, kPress, kCancel, kClose, kMinimise, kFocusNext, kFocusPrevious };

Command ForKey(WPARAM virtualKey, bool shift, bool control, bool alt);

// Which of the window's buttons Enter or Space presses when no button has
// the focus, in this order: the first that can be pressed.
inline constexpr const wchar_t* kPressOrder[] = {L"ClickToMeasure", L"ReMeasureOnPage0",
                                                 L"ReMeasureOnPage1"};
inline constexpr const wchar_t* kCancelButton = L"ClickToCancel";

}  // namespace KeyCommands
