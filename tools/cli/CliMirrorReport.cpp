// SPDX-License-Identifier: Apache-2.0
#include "CliMirrorReport.h"

#include <algorithm>

#include "CliFormat.h"
#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"

namespace ksxcli {

namespace {

std::string Url(const MirrorProbe& probe) {
    return ksx::WideToNarrow(NetAddrProvider::BuildURL(probe.m_mirror));
}

// "DE Erlangen", "DE", or "-" when the mirror says nothing of its place.
std::string Place(const NetAddrInfo& info) {
    std::string place = info.m_strCountry;
    if (!info.m_strCity.empty())
        place += (place.empty() ? "" : " ") + info.m_strCity;
    return place.empty() ? "-" : place;
}

std::string Padded(const std::string& strText, std::size_t nWidth, bool bRight) {
    const std::string strPad(nWidth > strText.size() ? nWidth - strText.size() : 0, ' ');
    return bRight ? strPad + strText : strText + strPad;
}

}  // namespace

std::string FormatMirrorListText(const std::vector<MirrorProbe>& probes) {
    std::size_t nHost = 0;
    std::size_t nTrip = 0;
    std::size_t nMethod = 0;
    std::size_t nPlace = 0;
    for (const MirrorProbe& probe : probes) {
        nHost = std::max(nHost, probe.m_mirror.m_strHost.size());
        nPlace = std::max(nPlace, ksx::NarrowToWide(Place(probe.m_mirror)).size());
        nTrip = std::max(nTrip, RoundTripMs(probe.m_nRoundTripUs).size());
        nMethod = std::max(nMethod, std::string(MirrorProbeMethodName(probe.m_method)).size());
    }
    std::string out;
    for (const MirrorProbe& probe : probes) {
        const std::string strTrip = RoundTripMs(probe.m_nRoundTripUs);
        // A city's name is padded by its characters, not its bytes.
        const std::string strPlace = Place(probe.m_mirror);
        const std::size_t nPlaceChars = ksx::NarrowToWide(strPlace).size();
        out += Padded(probe.m_mirror.m_strHost, nHost, false) + "  " + strPlace +
               std::string(nPlace - nPlaceChars, ' ') + "  " +
               Padded(strTrip.empty() ? "-" : strTrip, nTrip, true) +
               (strTrip.empty() ? "   " : " ms") + "  " +
               Padded(MirrorProbeMethodName(probe.m_method), nMethod, false) + "  " + Url(probe);
        out += "\n";
    }
    return out;
}

std::string FormatMirrorListJson(const std::vector<MirrorProbe>& probes) {
    std::string out = "[";
    for (const MirrorProbe& probe : probes) {
        out += std::string(out.size() > 1 ? "," : "") +
               "{\"host\":" + JsonString(probe.m_mirror.m_strHost) +
               ",\"country\":" + JsonString(probe.m_mirror.m_strCountry) +
               ",\"city\":" + JsonString(probe.m_mirror.m_strCity) +
               ",\"url\":" + JsonString(Url(probe)) +
               ",\"probe\":" + JsonString(MirrorProbeMethodName(probe.m_method)) +
               ",\"round_trip_ms\":" + JsonNumberOrNull(RoundTripMs(probe.m_nRoundTripUs)) +
               ",\"rank_ms\":" + JsonNumberOrNull(RankMs(probe.m_nRankMs)) + "}";
    }
    return out + "]\n";
}

std::string FormatMirrorListCsv(const std::vector<MirrorProbe>& probes) {
    // New columns go last, so that a reader by position keeps working.
    std::string out = "host,url,probe,round_trip_ms,rank_ms,country,city\n";
    for (const MirrorProbe& probe : probes) {
        out += CsvField(probe.m_mirror.m_strHost) + "," + CsvField(Url(probe)) + "," +
               CsvField(MirrorProbeMethodName(probe.m_method)) + "," +
               RoundTripMs(probe.m_nRoundTripUs) + "," + RankMs(probe.m_nRankMs) + "," +
               CsvField(probe.m_mirror.m_strCountry) + "," + CsvField(probe.m_mirror.m_strCity) +
               "\n";
    }
    return out;
}

}  // namespace ksxcli
