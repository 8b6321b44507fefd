// SPDX-License-Identifier: Apache-2.0
// The base library's network availability test, and a way for window tests
// to decide its answer.
#pragma once

#include <functional>

#include "platform/WinTypes.h"

// Non-zero when a network is usable: an interface other than loopback is up
// with an address, and a route leads off the machine through such an
// interface. A handful of system calls, cheap enough for every 20 ms tick.
BOOL KSXIsNetWorkOK();

namespace ksx {

// Replaces the answer of KSXIsNetWorkOK (null restores the real test).
void SetNetworkCheckForTesting(std::function<bool()> check);

}  // namespace ksx
