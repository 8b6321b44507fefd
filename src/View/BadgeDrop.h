// SPDX-License-Identifier: Apache-2.0
// The badge dropping onto the card: a pause of nine ticks after the zoom,
// then the four layers appear at their drawn size and shrink onto the card,
// a little faster each tick of 20 ms, landing on the fifth moving tick.
#pragma once

#include <optional>

#include "platform/WinUser.h"

namespace SpokespersonDraw {

struct BadgeDropFrame {
    std::optional<RECT> m_rcLayers;  // where to place all four layers, if they move
    bool m_bLanded;                  // the badge sits on the card: the draw is done
};

class CBadgeDrop {
public:
    // One tick; rcCurrent is where the base layer stands now. After the tick
    // that lands, the next call starts a new drop.
    BadgeDropFrame Tick(const RECT& rcCurrent);

private:
    int m_nTickCount = 0;
    int m_nStep = 10;
};

}  // namespace SpokespersonDraw
