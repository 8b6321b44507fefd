// SPDX-License-Identifier: Apache-2.0
// The per-user configuration store's own checks: which of its files may be
// read, and the one-time move of the folder earlier versions used.
#pragma once

#include <string>

namespace ksx {

// Why the store file (and its folder and lock file) must not be used in a
// private store, or an empty text when it may: the folder must be a real
// folder of this user that nobody else may write, the file and its lock
// file, where present, regular files of this user that nobody else may
// write. Another account's file there could hold anything, including a
// switched-off signature check.
std::string WhyStoreFileIsRefused(const std::string& file);

// What became of the folder earlier versions kept the per-user store in.
struct StoreFolderMove {
    enum class Kind {
        kNothing,   // no old folder (or the store is not the per-user one)
        kMoved,     // the old folder is the new one now
        kKeptNew,   // both were there; the new one was newer and stays
        kKeptOld,   // both were there; the old one was newer and took over
        kFailed,    // left where it was (error says why)
    };
    Kind kind = Kind::kNothing;
    std::string from;
    std::string to;
    // Where the folder that lost went (both present), kept, never deleted.
    std::string aside;
    int error = 0;
};

// Moves ~/.local/share/Application Data/Quillon/Pelmar/Config (below the
// per-user ALLUSERSPROFILE) to the per-user store folder, atomically, once
// per process; nothing under an explicit ALLUSERSPROFILE. When both are
// there the newer (by its newest file) stays in the new place and the other
// is renamed beside the old one, so nothing is lost and the next start has
// nothing to do.
StoreFolderMove MoveOldUserStoreFolder();

}  // namespace ksx
