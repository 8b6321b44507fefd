// SPDX-License-Identifier: Apache-2.0
// The drawn card growing out of its cell into the card frame's place: each
// edge covers a fifth of its way per tick of 20 ms and stops on its target.
#pragma once

#include "platform/WinUser.h"

namespace SpokespersonDraw {

struct CardZoomFrame {
    RECT m_rcBoard;  // the card frame
    RECT m_rcCard;   // the picture inside it
    bool m_bDone;    // every edge has reached its target
};

class CCardZoom {
public:
    // One tick. corner is the frame's cell corner (the card's top-left); it
    // moves with the card and ends at the target's top-left. After the tick
    // that reports done, the next call starts a new zoom.
    CardZoomFrame Tick(POINT& corner);

private:
    bool m_bFirstTick = true;
    int m_nSteps[4] = {};
    int m_nRight = 0;
    int m_nBottom = 0;
    bool m_bDone[4] = {};
};

}  // namespace SpokespersonDraw
