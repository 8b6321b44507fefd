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
std::string GetConfigServiceSocketPath();

}  // namespace ksx
