// SPDX-License-Identifier: Apache-2.0
// The arrangement of the twelve role thumbnails over the grid, drawn anew for
// every result.
#pragma once

#include <map>

#include "View/DrawRandom.h"

namespace SpokespersonDraw {

// Cell -> role for cells 0..11: every role once, in random order. The source
// is reseeded first.
std::map<int, int> ShuffleClipRoles(CDrawRandom& random);

// Cell k shows role k: the arrangement before the first result.
std::map<int, int> IdentityClipRoles();

// The first cell that shows nRole, or -1 when none does.
int FindRoleCell(const std::map<int, int>& mapClipPos, int nRole);

}  // namespace SpokespersonDraw
