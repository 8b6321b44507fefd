// SPDX-License-Identifier: Apache-2.0
// The latency part of orlspeedtest-cli's result: the text line, the JSON
// object and the CSV columns. An unknown figure is null in JSON and an
// empty field in CSV, never 0.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Controller/LatencyResult.h"

namespace ksxcli {

// "Latency:   idle 12.345 ms (min ..., p90 ...), jitter ..., loss 0.0 %;
// loaded ... (p90 ..., +... ms), ... RPM, grade B (ICMP echo)" and a '\n';
// "Latency:   latency unknown: <reason>" when the idle part is.
std::string FormatLatencyText(const LatencyResult& latency);

// The member "latency" of the result object (no comma around it): an
// object, or null followed by the member "latency_unknown" with the reason.
std::string FormatLatencyJson(const LatencyResult& latency);

// The columns (name, value) the CSV result ends with.
std::vector<std::pair<std::string, std::string>> LatencyCsvFields(const LatencyResult& latency);

}  // namespace ksxcli
