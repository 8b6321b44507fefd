// SPDX-License-Identifier: Apache-2.0
// The edge of every thread started through the layer: a std::bad_alloc
// that reaches it (memory ran out somewhere below) ends the process through
// one handler, which the program sets to do its designed clean-up and to
// say why, instead of std::terminate's abort with nothing said.
#pragma once

namespace ksx {

// Called with the errno value of what ran out (ENOMEM); must not return
// (it ends the process with _exit or the like).
using ResourceFailureHandler = void (*)(int error);

// Sets the handler (null: the default, which says "out of memory (ENOMEM)"
// on standard error and ends the process with status 70).
void SetResourceFailureHandler(ResourceFailureHandler handler);

// Runs the handler; never returns.
[[noreturn]] void ReportResourceFailure(int error);

}  // namespace ksx
