// ALLUSERSPROFILE, which Windows always sets and the configuration store's
// folder is built from. When the environment lacks it, it is set to
// $XDG_DATA_HOME, else ~/.local/share. Safe to call often; the first call
// should come before other threads read the environment.
#pragma once

namespace ksx {

void EnsureAllUsersProfile();

}  // namespace ksx
