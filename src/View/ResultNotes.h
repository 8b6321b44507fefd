// SPDX-License-Identifier: Apache-2.0
// Short note lines on the result page, below the bandwidth sentence: what a
// user should know about how the result came about (a download that did not
// deliver, another speed test at the same time, ...). Each kind of note has
// its place in a fixed order; the layout finds room for the lines between
// the controls the result page already shows. Pure functions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/WinUser.h"

namespace ResultNotes {

// The kinds of note, in the order their lines are shown (top first).
enum class NoteKind {
    kDelivered,   // fewer than five downloads delivered
    kConcurrent,  // another speed test ran at the same time
    kLatency,
    kUpload,
    kFarMirror,
    kHistory,  // the result could not be kept in the history
};

// The notes of one result, by kind; a kind appears at most once.
using NoteSet = std::map<NoteKind, std::wstring>;

// The lines of a note set in their order.
std::vector<std::wstring> NoteLines(const NoteSet& notes);

// Where nLines lines of nLineHeight go: inside rcArea, overlapping none of
// the occupied rectangles (the controls the page shows there), as one block
// of consecutive lines in the first free band from the top that holds all
// of them, each line as wide as the area. When no band holds them all, the
// tallest band takes as many as fit, from the first; the rest are dropped
// (the returned vector is shorter than nLines).
std::vector<RECT> LayOutNoteLines(const RECT& rcArea, const std::vector<RECT>& occupied,
                                  int nLineHeight, std::size_t nLines);

// "5 路下载中仅 3 路成功" for nDelivered of nTotal downloads; empty when all
// delivered or none did (then there is no result to qualify).
std::wstring DeliveredNote(std::size_t nDelivered, std::size_t nTotal);

// "测速期间另有测速在运行，结果与它分享了带宽": another speed test ran at the
// same time, and the line was shared with it.
std::wstring ConcurrentNote();

}  // namespace ResultNotes
