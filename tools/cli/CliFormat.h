// SPDX-License-Identifier: Apache-2.0
// The small pieces every output of orlspeedtest-cli is made of: JSON
// strings, CSV fields and numbers that readers in any locale take.
#pragma once

#include <string>

namespace ksxcli {

// A quoted JSON string.
std::string JsonString(const std::string& strText);

// A CSV field: quoted when it holds a comma, a quote or a line break, its
// quotes doubled (RFC 4180).
std::string CsvField(const std::string& strText);

// dValue with nDecimals decimals and a '.', whatever the locale.
std::string FixedNumber(double dValue, int nDecimals);

// A round trip in microseconds as milliseconds with three decimals
// ("0.045"); empty when it is unknown (negative).
std::string RoundTripMs(long long nRoundTripUs);

// A probe's ranking figure in ms; empty when there is none (negative).
std::string RankMs(int nRankMs);

// The number, or null for an empty one (a figure that is unknown).
std::string JsonNumberOrNull(const std::string& strNumber);

}  // namespace ksxcli
