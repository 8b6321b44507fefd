// SPDX-License-Identifier: Apache-2.0
#include "CliFormat.h"

#include <charconv>

#include "ksxbase/JsonText.h"

namespace ksxcli {

std::string JsonString(const std::string& strText) {
    return "\"" + ksx::JsonEscape(strText) + "\"";
}

std::string CsvField(const std::string& strText) {
    if (strText.find_first_of(",\"\r\n") == std::string::npos)
        return strText;
    std::string out = "\"";
    for (char ch : strText)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

std::string FixedNumber(double dValue, int nDecimals) {
    char buf[64];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof(buf), dValue, std::chars_format::fixed, nDecimals);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string RoundTripMs(long long nRoundTripUs) {
    if (nRoundTripUs < 0)
        return std::string();
    return FixedNumber(static_cast<double>(nRoundTripUs) / 1000.0, 3);
}

std::string RankMs(int nRankMs) {
    return nRankMs >= 0 ? std::to_string(nRankMs) : std::string();
}

std::string JsonNumberOrNull(const std::string& strNumber) {
    return strNumber.empty() ? std::string("null") : strNumber;
}

}  // namespace ksxcli
