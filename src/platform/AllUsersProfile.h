// SPDX-License-Identifier: Apache-2.0
// ALLUSERSPROFILE, which Windows always sets and the configuration store's
// folder is built from. When the environment lacks it, it is set to
// $XDG_DATA_HOME, else ~/.local/share. Safe to call often; the first call
// should come before other threads read the environment.
//
// This unit is the one owner of the shared-or-private decision: folder
// creation, the store's file modes, its lock and its ownership checks all
// ask IsSharedStoreFolder (or IsSharedAllUsersProfile) and nothing else.
#pragma once

#include <string>

namespace ksx {

void EnsureAllUsersProfile();

// The value it would set: $XDG_DATA_HOME when absolute, else
// $HOME/.local/share (the account's home when HOME is unset).
std::string AllUsersProfileDefault();

// Whether ALLUSERSPROFILE was given by the user rather than defaulted: set,
// absolute and not the default (a value a parent process defaulted is the
// default here as well). Only then do the designed folder templates apply;
// otherwise the store lives in the per-user folders below.
bool IsAllUsersProfileExplicit();

// Whether ALLUSERSPROFILE names a folder that several accounts may share:
// explicit and not inside this user's home. Only then do the store's
// folders and lock take the all-access form.
bool IsSharedAllUsersProfile();

// Whether folder (a store or shared data folder) is one that several
// accounts share: below a shared ALLUSERSPROFILE. Every other store folder
// is private: 0700 folders, 0600 files, and only this user's files in it
// are read.
bool IsSharedStoreFolder(const std::string& folder);

// The templates of the store's folder and of the family's shared data
// folder that apply to this process: the designed ones under an explicit
// ALLUSERSPROFILE, else the per-user ones (ProcessPaths.h).
const wchar_t* ConfigFolderTemplate();
const wchar_t* SharedDataFolderTemplate();

// $HOME, else the account's home folder from the user database, else /tmp.
std::string UserHomeFolder();

// True when path is the home folder or lies below it (as written, or with
// the home's symbolic links resolved).
bool IsInsideHome(const std::string& path);

}  // namespace ksx
