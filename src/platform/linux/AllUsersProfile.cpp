// SPDX-License-Identifier: Apache-2.0
#include "platform/AllUsersProfile.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ksxbase/Folders.h"
#include "platform/ProcessPaths.h"

namespace ksx {

// Works out where per-user and all-users data live on Linux from HOME, XDG_DATA_HOME,
// ALLUSERSPROFILE and the password database. ALLUSERSPROFILE counts as explicit only when it is
// absolute and differs from the per-user default, and as shared only when it also lies outside the
// home folder. The template functions first call EnsureAllUsersProfile, which puts the default
// into the environment, and then choose the shared or the user template by that test.
std::string UserHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir) {
        return result->pw_dir;
    }
    return "/tmp";
}

bool IsInsideHome(const std::string& path) {
    const std::string home = UserHomeFolder();
    if (path == home || IsBelowFolder(path, home))
        return true;
    // The first test compares text only. A home reached through a symbolic link is tried again by
    // its resolved name; path itself is not resolved.
    char resolved[PATH_MAX];
    if (::realpath(home.c_str(), resolved) == nullptr)
        return false;
    return path == resolved || IsBelowFolder(path, resolved);
}

std::string AllUsersProfileDefault() {
    // Relative XDG values are to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    return data && data[0] == '/' ? std::string(data) : UserHomeFolder() + "/.local/share";
}

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    // A lone "/" stays: "/srv/x//" becomes "/srv/x", "/" remains "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsInside(const std::string& path, const std::string& folder) {
    // The character after the prefix must be a slash, so "/home/ab" is not inside "/home/a".
    return path == folder || (path.size() > folder.size() &&
                              path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

}  // namespace

bool IsAllUsersProfileExplicit() {
    const char* current = std::getenv("ALLUSERSPROFILE");
    if (!current || current[0] != '/')
        return false;
    return WithoutTrailingSlashes(current) != WithoutTrailingSlashes(AllUsersProfileDefault());
}

bool IsSharedAllUsersProfile() {
    if (!IsAllUsersProfileExplicit())
        return false;
    std::string profile = WithoutTrailingSlashes(std::getenv("ALLUSERSPROFILE"));
    std::string home = WithoutTrailingSlashes(UserHomeFolder());
    // A home of "/" would contain every absolute path, so it is left out of the test.
    return !(home.size() > 1 && IsInside(profile, home));
}

bool IsSharedStoreFolder(const std::string& folder) {
    if (!IsSharedAllUsersProfile())
        return false;
    return IsBelowFolder(folder, std::getenv("ALLUSERSPROFILE"));
}

const wchar_t* ConfigFolderTemplate() {
    EnsureAllUsersProfile();
    return IsAllUsersProfileExplicit() ? kConfigFolderTemplate : kUserConfigFolderTemplate;
}

const wchar_t* SharedDataFolderTemplate() {
    EnsureAllUsersProfile();
    return IsAllUsersProfileExplicit() ? kSharedDataTemplate : kUserSharedDataTemplate;
}

void EnsureAllUsersProfile() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* current = std::getenv("ALLUSERSPROFILE");
        // An empty value counts as unset and is replaced.
        if (current && *current)
            return;
        setenv("ALLUSERSPROFILE", AllUsersProfileDefault().c_str(), 1);
    });
}

}  // namespace ksx
