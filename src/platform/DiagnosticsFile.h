// SPDX-License-Identifier: Apache-2.0
// Small diagnostics files a program appends lines to (failreason.txt).
#pragma once

#include <string>
#include <string_view>

namespace ksx {

enum class DiagnosticsPlace {
    kCurrentFolder,
    kStateFolder,  // "$XDG_STATE_HOME/orlspeedtest/"
};

// A program started from a terminal in a folder of the user's choosing
// writes where it was started, as the user asked; one the desktop started
// (no terminal, or the home folder as its current folder, which is where a
// menu starts it) would litter the home, and one whose folder is not
// writable could not write at all: those write to the state folder.
DiagnosticsPlace ChooseDiagnosticsPlace(bool bTerminal, bool bCurrentIsHome,
                                        bool bCurrentWritable);

// Where the diagnostics file name goes, by ChooseDiagnosticsPlace for this
// process (a terminal on standard input, output or error; the current folder
// compared with $HOME by device and inode): the name itself, or the name in
// "$XDG_STATE_HOME/orlspeedtest/" (default "~/.local/state/orlspeedtest/",
// created mode 0700). Empty when neither can be had.
std::string DiagnosticsFilePath(const std::string& strName);

// Appends bytes to the file, creating it (mode 0666 less the umask) when it
// is missing. A symbolic link in its place is not followed and anything but
// a plain file is not written. False when the file cannot be opened or
// written.
bool AppendToFile(const std::string& strPath, std::string_view bytes);

}  // namespace ksx
