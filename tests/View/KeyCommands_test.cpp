// SPDX-License-Identifier: Apache-2.0
#include "View/KeyCommands.h"

#include <gtest/gtest.h>

namespace {

using KeyCommands::Command;

// Runs a table of key presses through KeyCommands::ForKey and compares the command that comes
// back. The modifiers are part of the match: Tab changes direction with Shift, while M gives the
// same command with or without it. The rows expecting kNone pin down combinations that must stay
// unbound.
TEST(KeyCommands, EachKeyWithItsModifiers) {
    struct Case {
        WPARAM vk;
        bool shift, control, alt;
        Command want;
    };
    const Case cases[] = {
        {VK_RETURN, false, false, false, Command::kPress},
        {VK_SPACE, false, false, false, Command::kPress},
        {VK_ESCAPE, false, false, false, Command::kCancel},
        {'Q', false, true, false, Command::kClose},
        {VK_F4, false, false, true, Command::kClose},
        {VK_TAB, false, false, false, Command::kFocusNext},
        {VK_TAB, true, false, false, Command::kFocusPrevious},
        {'M', false, false, false, Command::kMinimise},
        {'M', true, false, false, Command::kMinimise},
        // Not these: a plain Q or F4, Ctrl+M, Alt+Return, Ctrl+Alt+F4.
        {'Q', false, false, false, Command::kNone},
        {VK_F4, false, false, false, Command::kNone},
        {'M', false, true, false, Command::kNone},
        {VK_RETURN, false, false, true, Command::kNone},
        {VK_F4, false, true, true, Command::kNone},
        {'X', false, false, false, Command::kNone},
    };
    // EXPECT, not ASSERT: one run reports each failing row, with its key code and modifiers.
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCommands::ForKey(c.vk, c.shift, c.control, c.alt), c.want)
            << "key " << c.vk << " shift " << c.shift << " ctrl " << c.control << " alt "
            << c.alt;
    }
}

}  // namespace
