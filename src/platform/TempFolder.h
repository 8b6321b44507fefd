// SPDX-License-Identifier: Apache-2.0
// The per-user temporary folder of one program: private to the user, never a
// fixed path that every user shares.
#pragma once

#include <string>

namespace ksx {

// "$XDG_CACHE_HOME/orlspeedtest/<name>/" when that variable holds an
// absolute path, else "$HOME/.cache/orlspeedtest/<name>/" (the account's home
// when HOME is unset). Ends in "/". A cache rather than the runtime folder:
// that one is usually a small RAM-backed file system. Nothing is created:
// whoever writes there creates it with mode 0700.
std::wstring GetUserTempFolder(const std::wstring& strName);

}  // namespace ksx
