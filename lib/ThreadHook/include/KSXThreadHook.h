// SPDX-License-Identifier: Apache-2.0
// The thread-start hook of the family libraries. A library that starts
// threads of its own calls KSXCallThreadStartHook first thing on each of
// them. The program that loads it may define KSXOnThreadStart (the crash
// handling does, to give the thread an alternate signal stack); the library
// finds it by name when it is loaded, so it links nothing of the program,
// and in a program that defines none the call does nothing.
#pragma once

extern "C" __attribute__((weak, visibility("default"))) void KSXOnThreadStart();

inline void KSXCallThreadStartHook() {
    if (&KSXOnThreadStart != nullptr)
        KSXOnThreadStart();
}
