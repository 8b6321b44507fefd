// SPDX-License-Identifier: Apache-2.0
// The window's side of the local history: a finished result becomes a row
// of the same file the command-line test writes, and the history becomes a
// chart the desktop's viewer opens. Nothing of it holds up the result page:
// a history that cannot be written is one note line.
#pragma once

#include <string>

#include "ksxhistory/HistoryRecord.h"

namespace ResultHistory {

// Appends the row to the user's history; empty when it was kept, else the
// note line that says why not.
std::wstring Keep(const ksx::HistoryRecord& row);

// Draws the whole history into $XDG_CACHE_HOME/orlspeedtest/history.svg
// and returns that path, or empty with the reason in *pError.
std::string DrawChart(std::string* pError);

}  // namespace ResultHistory
