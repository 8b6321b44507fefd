// SPDX-License-Identifier: Apache-2.0
// ALLUSERSPROFILE, which Windows always sets and the configuration store's
// folder is built from. When the environment lacks it, it is set to
// $XDG_DATA_HOME, else ~/.local/share. Safe to call often; the first call
// should come before other threads read the environment.
#pragma once

#include <string>

namespace ksx {

void EnsureAllUsersProfile();

// The value it would set: $XDG_DATA_HOME when absolute, else
// $HOME/.local/share (the account's home when HOME is unset).
std::string AllUsersProfileDefault();

// Whether ALLUSERSPROFILE names a folder that several accounts may share:
// set, absolute, and neither the default nor inside this user's home. Only
// then do the store's folders and lock take the all-access form.
bool IsSharedAllUsersProfile();

// $HOME, else the account's home folder from the user database, else /tmp.
std::string UserHomeFolder();

// True when path is the home folder or lies below it (as written, or with
// the home's symbolic links resolved).
bool IsInsideHome(const std::string& path);

}  // namespace ksx
