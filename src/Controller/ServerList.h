// SPDX-License-Identifier: Apache-2.0
// Speed-test servers as other speed tests list them: a JSON array of
// objects with "name", "server" (the base address: "http://host:port/path/",
// "https://...", or "//host/" meaning HTTP), "dlURL", "ulURL" and "pingURL"
// (places relative to the base). Pure: text in, servers out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Controller/NetAddrInfo.h"

namespace ksx {

// The download is asked for in chunks of this many MiB per fetch (the
// server's ckSize), and fetched again while the measurement runs.
inline constexpr int kServerChunkMiB = 100;

// The servers of a list, in its order, at most NetAddrProvider::kMaxMirrors
// of them. An entry that is not an object, has no usable "server" or
// "dlURL", or whose places leave its base (absolute addresses, "..", other
// hosts), is skipped and named in *pSkipped when that is given; a list
// that is no JSON array yields none.
std::vector<NetAddrInfo> ParseServerList(std::string_view json,
                                         std::vector<std::string>* pSkipped = nullptr);

// Whether text looks like a server list rather than a mirror file: its
// first character after white space (and a UTF-8 byte order mark) opens a
// JSON array or object.
bool LooksLikeServerList(std::string_view text);

// The download's place with the chunk size asked for: "garbage.php" gives
// "garbage.php?ckSize=100", "garbage.php?x=1" gives "garbage.php?x=1&ckSize=100";
// a place that already asks for a ckSize is kept.
std::string WithChunkSize(const std::string& strPlace);

}  // namespace ksx
