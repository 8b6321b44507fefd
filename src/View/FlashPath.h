// SPDX-License-Identifier: Apache-2.0
// Where the highlight frame hops next.
#pragma once

#include <map>
#include <vector>

#include "platform/WinUser.h"
#include "View/DrawRandom.h"

namespace SpokespersonDraw {

// The number of cells the frame remembers; a free hop never goes back to one
// of them.
inline constexpr std::size_t kHopHistory = 6;

// Picks the next cell and moves flash (the frame's cell corner) there.
//
// With nLandRole -1 the hop is free: a random cell that is not the one the
// frame stands on, not cell 11, not in history and, unless nAvoidRole is -1,
// not the cell that shows nAvoidRole. Otherwise the hop lands on the first
// cell showing nLandRole. A role that no cell shows is logged and then
// counts as if it were not there: the landing goes to a random cell, the
// avoidance avoids nothing.
//
// The source is reseeded first. The chosen cell joins history, which keeps
// the last six.
int FigureNextStepFind(std::vector<int>& history, int nAvoidRole, int nLandRole,
                       const std::map<int, int>& mapClipPos, POINT& flash, CDrawRandom& random);

}  // namespace SpokespersonDraw
