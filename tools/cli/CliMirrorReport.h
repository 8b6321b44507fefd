// SPDX-License-Identifier: Apache-2.0
// How --list prints the mirrors and their probes: aligned text, a JSON
// array or CSV. Pure formatting.
#pragma once

#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"

namespace ksxcli {

// One line per mirror: host, round trip ("0.045 ms", "-" when unknown), how
// it was probed, the download address; the columns aligned.
std::string FormatMirrorListText(const std::vector<MirrorProbe>& probes);

// One array on one line: per mirror "host", "url", "probe",
// "round_trip_ms" and "rank_ms" (null when unknown), and a '\n'.
std::string FormatMirrorListJson(const std::vector<MirrorProbe>& probes);

// A header line and one line per mirror, the JSON fields' columns.
std::string FormatMirrorListCsv(const std::vector<MirrorProbe>& probes);

}  // namespace ksxcli
