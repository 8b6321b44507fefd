// SPDX-License-Identifier: Apache-2.0
// Alternate signal stacks: a thread that has one can still run a crash
// handler after it overflowed its own stack.
#pragma once

#include <cstddef>

namespace ksx {

// The size of the stacks EnsureAltSignalStack gives (without its guard page).
std::size_t AltSignalStackSize();

// Gives the calling thread an alternate signal stack of its own, unless it
// already has one that is large enough. The stack is released when the
// thread ends. Returns false when none could be set up.
bool EnsureAltSignalStack();

// True while the calling thread has an alternate signal stack set up.
bool HasAltSignalStack();

}  // namespace ksx
