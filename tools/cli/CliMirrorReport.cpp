// SPDX-License-Identifier: Apache-2.0
#include "CliMirrorReport.h"

#include <algorithm>

#include "CliFormat.h"
#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"

namespace ksxcli {

namespace {

// Formats the listed mirrors as an aligned text table, a JSON array or CSV. The small helpers turn
// one mirror into the words for its place, method, family and port, and the three formatters share
// them. What is missing shows as a dash or a blank in text, as null in JSON and as an empty field
// in CSV. A refused mirror keeps its row in all three, with the reason in place of its URL in the
// text.
constexpr const char* kNotProbed = "not probed";

std::string Url(const ListedMirror& listed) {
    return ksx::WideToNarrow(NetAddrProvider::BuildURL(listed.m_probe.m_mirror));
}

// "DE Erlangen", "DE", or "-" when the mirror says nothing of its place.
std::string Place(const NetAddrInfo& info) {
    std::string place = info.m_strCountry;
    if (!info.m_strCity.empty())
        place += (place.empty() ? "" : " ") + info.m_strCity;
    return place.empty() ? "-" : place;
}

// A refused mirror's probe holds nothing but the mirror itself, so its method is not looked at.
std::string Method(const ListedMirror& listed) {
    return listed.m_strRefused.empty() ? MirrorProbeMethodName(listed.m_probe.m_method)
                                       : kNotProbed;
}

// "IPv4", "IPv6", or "-" when nothing answered.
std::string Family(const ListedMirror& listed) {
    const std::string strFamily = AddressFamilyName(listed.m_probe.m_family);
    return strFamily.empty() ? "-" : strFamily;
}

// Empty when the port was not checked, which lets the text table drop the whole column if no row
// has one.
std::string PortText(const ListedMirror& listed) {
    const std::string strPort = "port " + std::to_string(MirrorProbePort(listed.m_probe.m_mirror));
    switch (listed.m_port) {
        case ListedMirror::Port::kOpen:
            return strPort + " open";
        case ListedMirror::Port::kClosed:
            return strPort + " closed";
        default:
            return std::string();
    }
}

// Gives a bare JSON literal, to be written without quotes. The CSV form uses it too and turns
// "null" into an empty field.
const char* PortOpenJson(const ListedMirror& listed) {
    switch (listed.m_port) {
        case ListedMirror::Port::kOpen:
            return "true";
        case ListedMirror::Port::kClosed:
            return "false";
        default:
            return "null";
    }
}

// Padded by characters, not bytes: a city such as Umeå keeps the columns.
std::string Padded(const std::string& strText, std::size_t nWidth, bool bRight) {
    const std::size_t nChars = ksx::NarrowToWide(strText).size();
    // The sizes are unsigned, so without this test a text wider than the column would wrap round
    // to a huge pad. "Umeå" in a column of 8 gets 4 spaces, although it takes 5 bytes in UTF-8.
    const std::string strPad(nWidth > nChars ? nWidth - nChars : 0, ' ');
    return bRight ? strPad + strText : strText + strPad;
}

// Must count as Padded does, or the measured widths and the padding would disagree.
std::size_t Chars(const std::string& strText) {
    return ksx::NarrowToWide(strText).size();
}

}  // namespace

// Goes over the mirrors twice: first to find the widest text of each column, then to write the
// rows at those widths.
std::string FormatMirrorListText(const std::vector<ListedMirror>& mirrors) {
    std::size_t nHost = 0;
    std::size_t nPlace = 0;
    std::size_t nTrip = 0;
    std::size_t nMethod = 0;
    std::size_t nPort = 0;
    std::size_t nFamily = 0;
    for (const ListedMirror& listed : mirrors) {
        nFamily = std::max(nFamily, Family(listed).size());
        nHost = std::max(nHost, Chars(listed.m_probe.m_mirror.m_strHost));
        nPlace = std::max(nPlace, Chars(Place(listed.m_probe.m_mirror)));
        // The dash for a missing time is not counted. If no mirror has a time the width stays 0,
        // and the rows still line up because each shows a single dash.
        nTrip = std::max(nTrip, RoundTripMs(listed.m_probe.m_nRoundTripUs).size());
        nMethod = std::max(nMethod, Method(listed).size());
        nPort = std::max(nPort, PortText(listed).size());
    }
    std::string out;
    for (const ListedMirror& listed : mirrors) {
        // An empty time gets three spaces where others get " ms", so that the columns after it do
        // not shift.
        const std::string strTrip = RoundTripMs(listed.m_probe.m_nRoundTripUs);
        out += Padded(listed.m_probe.m_mirror.m_strHost, nHost, false) + "  " +
               Padded(Place(listed.m_probe.m_mirror), nPlace, false) + "  " +
               Padded(strTrip.empty() ? "-" : strTrip, nTrip, true) +
               (strTrip.empty() ? "   " : " ms") + "  " + Padded(Method(listed), nMethod, false) +
               "  " + Padded(Family(listed), nFamily, false) + "  " + (nPort > 0 ? Padded(PortText(listed), nPort, false) + "  " : "") +
               (listed.m_strRefused.empty() ? Url(listed) : "refused: " + listed.m_strRefused);
        // No padding is left at the end of a line.
        out.erase(out.find_last_not_of(' ') + 1);
        out += "\n";
    }
    return out;
}

// Each mirror becomes an object with the same members in the same order; an empty list gives "[]"
// and a newline.
std::string FormatMirrorListJson(const std::vector<ListedMirror>& mirrors) {
    std::string out = "[";
    for (const ListedMirror& listed : mirrors) {
        const MirrorProbe& probe = listed.m_probe;
        // A refused mirror has null for its URL and port, but its host, country and city are still
        // written.
        const bool bRefused = !listed.m_strRefused.empty();
        // The opening bracket alone makes the size 1, so the first object gets no comma before it
        // and later ones do.
        out += std::string(out.size() > 1 ? "," : "") +
               "{\"host\":" + JsonString(probe.m_mirror.m_strHost) +
               ",\"country\":" + JsonString(probe.m_mirror.m_strCountry) +
               ",\"city\":" + JsonString(probe.m_mirror.m_strCity) +
               ",\"url\":" + (bRefused ? "null" : JsonString(Url(listed))) +
               ",\"probe\":" + JsonString(Method(listed)) +
               ",\"round_trip_ms\":" + JsonNumberOrNull(RoundTripMs(probe.m_nRoundTripUs)) +
               ",\"rank_ms\":" + JsonNumberOrNull(RankMs(probe.m_nRankMs)) +
               ",\"port\":" + (bRefused ? "null" : std::to_string(MirrorProbePort(probe.m_mirror))) +
               ",\"port_open\":" + PortOpenJson(listed) +
               ",\"refused\":" + (bRefused ? JsonString(listed.m_strRefused) : "null") +
               ",\"address_family\":" +
               (probe.m_family == AddressFamily::kAny ? std::string("null")
                                                      : JsonString(Family(listed))) +
               "}";
    }
    return out + "]\n";
}

// Writes the header even when there are no mirrors.
std::string FormatMirrorListCsv(const std::vector<ListedMirror>& mirrors) {
    // New columns go last, so that a reader by position keeps working.
    std::string out =
        "host,url,probe,round_trip_ms,rank_ms,country,city,port,port_open,refused,"
        "address_family\n";
    for (const ListedMirror& listed : mirrors) {
        const MirrorProbe& probe = listed.m_probe;
        const bool bRefused = !listed.m_strRefused.empty();
        const std::string strOpen = PortOpenJson(listed);
        // The values must stay in the header's order, since nothing else ties a value to its
        // column. Texts taken from the mirror file go through CsvField; the numbers are written as
        // they are.
        out += CsvField(probe.m_mirror.m_strHost) + "," + CsvField(bRefused ? "" : Url(listed)) +
               "," + CsvField(Method(listed)) + "," + RoundTripMs(probe.m_nRoundTripUs) + "," +
               RankMs(probe.m_nRankMs) + "," + CsvField(probe.m_mirror.m_strCountry) + "," +
               CsvField(probe.m_mirror.m_strCity) + "," +
               (bRefused ? "" : std::to_string(MirrorProbePort(probe.m_mirror))) + "," +
               (strOpen == "null" ? "" : strOpen) + "," + CsvField(listed.m_strRefused) + "," +
               AddressFamilyName(probe.m_family) + "\n";
    }
    return out;
}

}  // namespace ksxcli
