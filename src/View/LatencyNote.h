// SPDX-License-Identifier: Apache-2.0
// The result page's latency line: idle and loaded round trip and the
// bufferbloat grade in one short line, or that the latency is unknown.
#pragma once

#include <cstdint>
#include <string>

#include "Controller/LatencyResult.h"

namespace ResultNotes {

// "延迟：空闲 12.3 ms，负载 45.6 ms（B）"; "延迟：空闲 12.3 ms，负载未知" when
// only the idle part is known; "延迟未知" when nothing is; empty when the
// latency was switched off.
std::wstring LatencyNote(const LatencyResult& latency, bool bMeasured = true);

// The detail of the result's usage report: idle median and loaded median
// in microseconds, round trips per minute, the grade as 0 (A+) to 5 (F);
// -1 for what is unknown. False, leaving fields alone, when the idle part
// is unknown (the report then keeps its plain form).
bool LatencyReportFields(const LatencyResult& latency, std::int32_t (&fields)[4]);

// A round trip for the line: two decimals under 10 ms, one under 100, none
// above ("0.01", "45.6", "9999").
std::wstring LatencyMs(double dMs);

}  // namespace ResultNotes
