// SPDX-License-Identifier: Apache-2.0
// Where the configuration service listens: the one setting the RPC library
// and the service program share.
#pragma once

#include <string>

namespace ksx {

inline constexpr const char* kConfigServiceSocketVariable = "KSX_CONFIG_SERVICE_SOCKET";
inline constexpr const wchar_t* kConfigServiceSocketValue = L"ConfigServiceSocket";

// The socket path, first found wins:
// 1. $KSX_CONFIG_SERVICE_SOCKET when set and not empty;
// 2. the value ConfigServiceSocket of the family's registry file
//    ($KSX_REGISTRY_FILE, else /etc/quillon/KSX.conf);
// 3. "configd.sock" in the user's private runtime folder
//    ($XDG_RUNTIME_DIR/orlspeedtest/, else /tmp/orlspeedtest-<uid>/).
// A path beginning with "@" names a socket in the abstract namespace.
// *pIsDefault, when given, says whether it is the third (the folder the
// program chose, which WhySocketFolderIsRefused must accept).
std::string GetConfigServiceSocketPath(bool* pIsDefault = nullptr);

// Why the folder of the socket at socketPath must not be used, or an empty
// text when it may: it must be a real folder (not a link) of this user's
// that nobody else may write to, and with privateOnly (the default socket's
// folder) exactly mode 0700. Someone who may write the folder may rename
// the service's socket away and put their own in its place. Abstract names
// ("@...") have no folder; a missing folder holds no socket and passes.
std::string WhySocketFolderIsRefused(const std::string& socketPath, bool privateOnly);

}  // namespace ksx
