// SPDX-License-Identifier: Apache-2.0
// How --list prints the mirrors and their probes: aligned text, a JSON
// array or CSV. Pure formatting.
#pragma once

#include <string>
#include <vector>

#include "CliMirrorList.h"

namespace ksxcli {

// One line per mirror: host, round trip ("0.045 ms", "-" when unknown), how
// it was probed, whether its download port answered ("port 80 open",
// "port 1 closed"), the download address; a refused mirror's line says
// "not probed" and "refused: <reason>" instead. The columns aligned.
std::string FormatMirrorListText(const std::vector<ListedMirror>& mirrors);

// One array on one line: per mirror "host", "url" (null for a refused
// one), "probe", "round_trip_ms" and "rank_ms" (null when unknown), "port",
// "port_open" (null when not checked) and "refused" (null for a mirror the
// catalogue takes), and a '\n'.
std::string FormatMirrorListJson(const std::vector<ListedMirror>& mirrors);

// A header line and one line per mirror, the JSON fields' columns.
std::string FormatMirrorListCsv(const std::vector<ListedMirror>& mirrors);

}  // namespace ksxcli
