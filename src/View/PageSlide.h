// SPDX-License-Identifier: Apache-2.0
// The slide between the result page and the spokesperson page: 20 pixels per
// tick of 20 ms, 340 pixels each way.
#pragma once

#include "platform/WinUser.h"

namespace SpokespersonDraw {

inline constexpr int kSlideWidth = 340;
inline constexpr int kSlideStep = 20;

class CPageSlide {
public:
    // One tick toward the other page; true when it has been reached (the
    // other page is then the one shown, and the next slide goes back).
    bool Tick();

    // Where the pages stand at the current offset.
    RECT Page0Rect() const;
    RECT Page1Rect() const;

    int Offset() const { return m_nOffset; }
    bool OnPage1() const { return m_bOnPage1; }

private:
    int m_nOffset = 0;
    bool m_bOnPage1 = false;
};

}  // namespace SpokespersonDraw
