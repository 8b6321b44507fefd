// SPDX-License-Identifier: Apache-2.0
// The process-wide paths: every folder and file that the process's parts
// (and the family's other programs) must agree on is spelled here once, as a
// template, expanded by one rule into one process-wide buffer.
//
// The rule for each path: a template constant; an accessor that expands it
// on first use (under the unit's lock) and hands out the process-wide
// buffer; where start-up code may move it, a setter that expands the new
// template by the same rule. A path that does not fit MAX_PATH is never cut
// (a cut path names another file): the accessor gives an empty text, a
// setter keeps the path it had.
#pragma once

#include "platform/WinTypes.h"

namespace ksx {

// The family's shared data folder, before expansion, where ALLUSERSPROFILE
// is set explicitly (a folder other programs of the family may share).
inline constexpr wchar_t kSharedDataTemplate[] =
    L"%ALLUSERSPROFILE%/Application Data/Quillon/Pelmar/";
// The configuration store's folder, before expansion: the shared data
// folder's "Config/".
inline constexpr wchar_t kConfigFolderTemplate[] =
    L"%ALLUSERSPROFILE%/Application Data/Quillon/Pelmar/Config/";
// The same two for one user, where ALLUSERSPROFILE is the per-user default
// ($XDG_DATA_HOME): lower case, without the Windows "Application Data".
inline constexpr wchar_t kUserSharedDataTemplate[] = L"%ALLUSERSPROFILE%/quillon/pelmar/";
inline constexpr wchar_t kUserConfigFolderTemplate[] = L"%ALLUSERSPROFILE%/quillon/pelmar/config/";
// Where earlier versions kept the per-user store (the designed template
// under the default ALLUSERSPROFILE); moved once to the per-user folder.
inline constexpr wchar_t kOldUserConfigFolderTemplate[] =
    L"%ALLUSERSPROFILE%/Application Data/Quillon/Pelmar/Config/";

// The bug-report tool's logical name. Its file lies in the executable's
// folder, named by the family's file-name rule (ModuleFileName).
inline constexpr wchar_t kCrashToolName[] = L"PelmarBugRpt.exe";

// Expands the environment variables of a folder template into out, ending in
// "/". False, with out empty, when the result does not fit.
bool ExpandFolderTemplate(const wchar_t* folderTemplate, wchar_t (&out)[MAX_PATH]);

// The configuration folder every configuration client binds in: the
// expanded ConfigFolderTemplate() (AllUsersProfile.h) until SetConfigFolder
// moves it.
const wchar_t* ConfigFolder();
// Moves it to folderTemplate expanded. False (and unchanged) when that does
// not fit or the template is null.
bool SetConfigFolder(const wchar_t* folderTemplate);

// The bug-report tool's path: the executable's folder and the file of
// kCrashToolName; empty when the executable's folder is unknown or the
// path does not fit MAX_PATH.
const wchar_t* CrashToolPath();

}  // namespace ksx
