// SPDX-License-Identifier: Apache-2.0
// Where things stand on the spokesperson page: the 4 x 3 grid of role
// thumbnails, the highlight frame around a cell, and the fixed rectangles the
// card and the badge move between. All rectangles are window coordinates,
// (left, top, right, bottom).
#pragma once

#include "platform/WinUser.h"

namespace SpokespersonDraw {

inline constexpr int kCellCount = 12;
inline constexpr int kGridColumns = 4;
inline constexpr int kGridRows = 3;

inline constexpr int kGridLeft = 14;
inline constexpr int kGridTop = 38;
inline constexpr int kCellPitchX = 79;
inline constexpr int kCellPitchY = 99;

// A role thumbnail, its dimming cover and the card before it grows.
inline constexpr int kThumbWidth = 75;
inline constexpr int kThumbHeight = 95;

// The frame's corner before any draw: right of the grid, in what computes as
// cell 4.
inline constexpr POINT kFlashStart{371, 78};

// Where thumbnails, covers, the card and its frame wait before a draw.
inline constexpr RECT kStartRect{342, 0, 417, 95};

// The card frame once it has grown; the picture sits inside its border.
inline constexpr RECT kCardTarget{85, 70, 255, 290};

// The four badge layers: at rest off the page, where the drop starts (drawn
// at this size), and where they land on the card.
inline constexpr RECT kBadgeRest{341, 210, 406, 290};
inline constexpr RECT kBadgeDropStart{90, 110, 355, 390};
inline constexpr RECT kBadgeLanded{190, 210, 255, 290};

// The top-left corner of a cell (0..11, column + 4 x row).
POINT CellCorner(int nCell);
// The cell whose corner computes from (x, y) with the grid's integer
// division; a point right of the grid computes to a number of the next row.
int CellAt(POINT corner);
// A thumbnail whose top-left corner is corner.
RECT ThumbRect(POINT corner);
// The highlight frame around the cell whose corner is corner: two pixels
// beyond the thumbnail on every side.
RECT FlashRect(POINT corner);
// The picture inside a card frame: 5 pixels in at the sides and the top, 20
// at the bottom, which holds the frame's name strip.
RECT CardPictureRect(const RECT& rcFrame);

bool SameRect(const RECT& a, const RECT& b);

}  // namespace SpokespersonDraw
