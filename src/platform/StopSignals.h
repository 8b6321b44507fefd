// SPDX-License-Identifier: Apache-2.0
// SIGINT and SIGTERM as a message: a program whose windows own files to
// clean up ends through its own close path instead of dying where it stands.
#pragma once

#include "platform/WinTypes.h"

namespace ksx {

// From now on the first SIGINT or SIGTERM posts message (wParam: the signal
// number) to the queue of thread threadId, once; later ones are ignored
// while it is handled. A thread that has not ended the process dwGraceMs
// after that signal cannot act on it (stuck): the process then ends with
// status 128 + the signal, as the signal would have ended it. False when
// the handlers could not be installed.
bool PostStopSignalsTo(DWORD threadId, UINT message, DWORD dwGraceMs);

}  // namespace ksx
