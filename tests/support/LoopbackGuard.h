// SPDX-License-Identifier: Apache-2.0
// Keeps every probe a test makes on this machine. The test main installs the
// guard before any test runs: the real probe then aborts the test program,
// loudly, on any host outside 127.0.0.0/8 (the built-in public mirrors
// included), before resolving it. It also refuses to start when the mirror
// list beside the test binary could lead a catalogue anywhere else, or when
// a worldwide list lies where the installed programs find theirs.
#pragma once

#include <string>

namespace ksxtest {

// Loopback addresses (127.0.0.0/8, ::1, bracketed "[::1]"), "localhost",
// names under the reserved ".invalid" (they never resolve) and the empty
// name; a ":port" suffix is allowed.
bool IsLoopbackProbeTarget(const char* host);

// Installs the guard into the probe.
void InstallLoopbackGuard();

// True when the mirror file beside the executable yields at least one mirror
// and only loopback ones; otherwise why says what is wrong.
bool MirrorFileIsLoopbackOnly(std::string* why);

}  // namespace ksxtest
