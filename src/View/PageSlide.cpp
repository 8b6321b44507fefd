// SPDX-License-Identifier: Apache-2.0
#include "View/PageSlide.h"

namespace SpokespersonDraw {

// Moves both pages by one shared offset that runs between 0 and 340 in steps of 20, so a slide
// takes 17 ticks. The direction flag flips only at an end.
bool CPageSlide::Tick() {
    if (!m_bOnPage1) {
        m_nOffset += kSlideStep;
        if (m_nOffset >= kSlideWidth) {
            m_nOffset = kSlideWidth;
            m_bOnPage1 = true;
            return true;
        }
    } else {
        m_nOffset -= kSlideStep;
        if (m_nOffset <= 0) {
            m_nOffset = 0;
            m_bOnPage1 = false;
            return true;
        }
    }
    return false;
}

RECT CPageSlide::Page0Rect() const {
    return RECT{1 - m_nOffset, 30, 341 - m_nOffset, 490};
}

// Page 1 starts where page 0 ends; at offset 340 it spans 1 to 342.
RECT CPageSlide::Page1Rect() const {
    return RECT{341 - m_nOffset, 30, 682 - m_nOffset, 490};
}

}  // namespace SpokespersonDraw
