// SPDX-License-Identifier: Apache-2.0
#include "CliReport.h"

#include <cstdio>
#include <ctime>

#include "CliFormat.h"
#include "CliLatencyReport.h"
#include "Controller/NetSpdMeasurer.h"
#include "View/SpeedResultText.h"
#include "platform/TextConv.h"

namespace ksxcli {

namespace {

std::string RoleName(int nRole) {
    wchar_t buf[SpeedEvaluation::kResultTextChars];
    return ksx::WideToNarrow(SpeedEvaluation::GetRoleName(nRole, buf, std::size(buf)));
}

std::string BandwidthText(int nBandwidth) {
    wchar_t buf[SpeedEvaluation::kResultTextChars];
    return ksx::WideToNarrow(SpeedEvaluation::FormatBandwidth(nBandwidth, buf, std::size(buf)));
}

std::string SpeedText(int nAvg) {
    wchar_t buf[SpeedEvaluation::kResultTextChars];
    return ksx::WideToNarrow(SpeedEvaluation::FormatSpeed(nAvg, buf, std::size(buf)));
}

// " (round trip 0.045 ms, ICMP echo, IPv6)" after the mirror's address.
std::string ProbeNote(const MirrorProbe& probe) {
    if (probe.m_method == MirrorProbe::Method::kNone)
        return std::string();
    const std::string strTrip = RoundTripMs(probe.m_nRoundTripUs);
    const std::string strFamily = AddressFamilyName(probe.m_family);
    return " (" + (strTrip.empty() ? std::string() : "round trip " + strTrip + " ms, ") +
           MirrorProbeMethodName(probe.m_method) + (strFamily.empty() ? "" : ", " + strFamily) +
           ")";
}

// A JSON string, or null for an empty text.
std::string JsonStringOrNull(const std::string& strText) {
    return strText.empty() ? "null" : JsonString(strText);
}

}  // namespace

double KbPerSecondToDecimalMbit(int nKbPerSecond) {
    return nKbPerSecond * 1024.0 * 8.0 / 1e6;
}

std::string FormatIsoUtc(long long nSecondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(nSecondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::string FormatResultCsv(const CliResult& result) {
    const auto& c = result.m_classification;
    const long long nBytesPerSecond = static_cast<long long>(result.m_nAvgSpeed) * 1024;
    std::string strSamples;
    std::string strEndings;
    std::string strBytes;
    for (std::size_t i = 0; i < result.m_samples.size(); ++i) {
        strSamples += (i != 0 ? " " : "") + std::to_string(result.m_samples[i]);
        strEndings += (i != 0 ? " " : "") + result.m_endings[i];
        strBytes += (i != 0 ? " " : "") + std::to_string(result.m_bytes[i]);
    }
    const std::string fields[][2] = {
        {"timestamp", FormatIsoUtc(result.m_nStartTime)},
        {"duration_s", FixedNumber(result.m_dDuration, 3)},
        {"average_mbit_s", FixedNumber(KbPerSecondToDecimalMbit(result.m_nAvgSpeed), 2)},
        {"average_kb_s", std::to_string(result.m_nAvgSpeed)},
        {"average_bytes_s", std::to_string(nBytesPerSecond)},
        {"average_bit_s", std::to_string(nBytesPerSecond * 8)},
        {"bandwidth", std::to_string(c.m_nBandwidth)},
        {"bandwidth_text", BandwidthText(c.m_nBandwidth)},
        {"bandwidth_words", BandwidthWords(c.m_nBandwidth)},
        {"role", std::to_string(c.m_nRole)},
        {"role_name", RoleName(c.m_nRole)},
        {"mirror", result.m_strMirrorUrl},
        {"delivered", std::to_string(result.Delivered())},
        {"samples", strSamples},
        {"endings", strEndings},
        // New columns go last, so that a reader by position keeps working.
        {"bytes_received", std::to_string(result.BytesTotal())},
        {"bytes", strBytes},
        {"mirror_host", result.m_mirrorProbe.m_mirror.m_strHost},
        {"mirror_probe", MirrorProbeMethodName(result.m_mirrorProbe.m_method)},
        {"mirror_rank_ms", RankMs(result.m_mirrorProbe.m_nRankMs)},
        {"mirror_round_trip_ms", RoundTripMs(result.m_mirrorProbe.m_nRoundTripUs)},
    };
    std::string header;
    std::string values;
    for (const auto& field : fields) {
        header += (header.empty() ? "" : ",") + field[0];
        values += (values.empty() ? "" : ",") + CsvField(field[1]);
    }
    for (const auto& [name, value] : LatencyCsvFields(result.m_latency)) {
        header += "," + name;
        values += "," + CsvField(value);
    }
    const std::string family[][2] = {
        {"mirror_address_family", AddressFamilyName(result.m_mirrorProbe.m_family)},
        {"mirror_warning", FarMirrorWarning(result.m_mirrorProbe)},
    };
    for (const auto& field : family) {
        header += "," + field[0];
        values += "," + CsvField(field[1]);
    }
    header += ",concurrent";
    values += result.m_bConcurrent ? ",true" : ",false";
    return header + "\n" + values + "\n";
}

std::string FormatErrorJson(int nExitCode, const std::string& strMessage) {
    return "{\"schema_version\":" + std::to_string(kJsonSchemaVersion) +
           ",\"exit_code\":" + std::to_string(nExitCode) + ",\"error\":" +
           JsonString(strMessage) + "}\n";
}

std::size_t CliResult::Delivered() const {
    std::size_t n = 0;
    for (const std::string& failure : m_failures)
        n += failure.empty() ? 1 : 0;
    return n;
}

long long CliResult::BytesTotal() const {
    long long n = 0;
    for (long long bytes : m_bytes)
        n += bytes;
    return n;
}

std::string FormatDeliveryWarnings(const CliResult& result, const std::string& strProxyNote) {
    std::string out;
    for (std::size_t i = 0; i < result.m_failures.size(); ++i) {
        if (!result.m_failures[i].empty()) {
            out += "warning: download " + std::to_string(i + 1) + " of " +
                   std::to_string(result.m_failures.size()) +
                   " did not deliver: " + result.m_failures[i] + "\n";
        }
    }
    if (!out.empty()) {
        out += "warning: the result comes from " + std::to_string(result.Delivered()) + " of " +
               std::to_string(result.m_failures.size()) + " downloads\n";
        if (!strProxyNote.empty())
            out += "warning: " + strProxyNote + "\n";
    }
    return out;
}

std::string BandwidthWords(int nBandwidth) {
    return SpeedEvaluation::BandwidthWords(nBandwidth);
}

std::string FormatProgressLine(int nSpeed) {
    // Every number of the human text has a point, whatever the locale: the
    // designed speed text ("1.25M/S") has one, and so do JSON and CSV.
    const std::string strMbit = FixedNumber(KbPerSecondToDecimalMbit(nSpeed), 2);
    const std::string strKb = std::to_string(nSpeed);
    return std::string(strMbit.size() < 8 ? 8 - strMbit.size() : 0, ' ') + strMbit + " Mbit/s " +
           std::string(strKb.size() < 7 ? 7 - strKb.size() : 0, ' ') + strKb + " KB/s";
}

std::string FormatLiveLine(LivePhase phase, double dElapsed, int nSpeed) {
    if (phase == LivePhase::kProbing)
        return "Probing mirrors " + FixedNumber(dElapsed, 1) + " s";
    // Each download takes its samples every 20 ms until it has all of them.
    constexpr int kExpectedMs = CNetSpdMeasurer::kSampleBudget * CNetSpdMeasurer::kPassSleepMs;
    return "Measuring " + FixedNumber(dElapsed, 1) + " s of about " +
           std::to_string((kExpectedMs + 500) / 1000) + " s " + FormatProgressLine(nSpeed);
}

std::string FitToColumns(const std::string& strLine, std::size_t nColumns) {
    if (nColumns == 0)
        return strLine;
    const std::size_t nRoom = nColumns - 1;
    std::size_t nChars = 0;
    for (std::size_t i = 0; i < strLine.size(); ++i) {
        // A byte that starts a character (not a UTF-8 continuation byte).
        if ((static_cast<unsigned char>(strLine[i]) & 0xC0) != 0x80 && nChars++ == nRoom)
            return strLine.substr(0, i);
    }
    return strLine;
}

std::string FormatResultText(const CliResult& result) {
    const auto& c = result.m_classification;
    char buf[128];
    std::string out;
    out += "Average:   " + FixedNumber(KbPerSecondToDecimalMbit(result.m_nAvgSpeed), 2) +
           " Mbit/s (" + std::to_string(result.m_nAvgSpeed) + " KB/s, " +
           SpeedText(result.m_nAvgSpeed) + ")\n";
    std::snprintf(buf, sizeof(buf), "Bandwidth: %s (%s, class %d)\n",
                  BandwidthText(c.m_nBandwidth).c_str(), BandwidthWords(c.m_nBandwidth).c_str(),
                  c.m_nBandwidth);
    out += buf;
    std::snprintf(buf, sizeof(buf), "Spokesperson: %s (role %d)\n", RoleName(c.m_nRole).c_str(),
                  c.m_nRole);
    out += buf;
    out += "Mirror:    " + result.m_strMirrorUrl + ProbeNote(result.m_mirrorProbe) + "\n";
    out += "Received:  " + FixedNumber(static_cast<double>(result.BytesTotal()) / 1e6, 2) +
           " MB (" + std::to_string(result.BytesTotal()) + " bytes)\n";
    out += "Samples:  ";
    for (std::size_t n : result.m_samples)
        out += " " + std::to_string(n);
    out += "\nBytes:    ";
    for (long long n : result.m_bytes)
        out += " " + std::to_string(n);
    out += "\n";
    out += "Delivered: " + std::to_string(result.Delivered()) + " of " +
           std::to_string(result.m_failures.size()) + " downloads\n";
    if (result.m_bLatency)
        out += FormatLatencyText(result.m_latency);
    if (result.m_bConcurrent)
        out += std::string("Note:      ") + kConcurrentWords + "\n";
    return out;
}

std::string FormatResultJson(const CliResult& result) {
    const auto& c = result.m_classification;
    const long long nBytesPerSecond = static_cast<long long>(result.m_nAvgSpeed) * 1024;
    const bool bAll = result.Delivered() == result.m_failures.size();
    std::string out =
        "{\"schema_version\":" + std::to_string(kJsonSchemaVersion) +
        ",\"exit_code\":" + std::to_string(bAll ? 0 : 7) +
        ",\"timestamp\":" + JsonString(FormatIsoUtc(result.m_nStartTime)) +
        ",\"duration_s\":" + FixedNumber(result.m_dDuration, 3) +
        ",\"average_kb_s\":" + std::to_string(result.m_nAvgSpeed) +
        ",\"average_bytes_s\":" + std::to_string(nBytesPerSecond) +
        ",\"average_bit_s\":" + std::to_string(nBytesPerSecond * 8) +
        ",\"average_mbit_s\":" + FixedNumber(KbPerSecondToDecimalMbit(result.m_nAvgSpeed), 2) +
        ",\"bytes_received\":" + std::to_string(result.BytesTotal()) +
        ",\"bandwidth\":" + std::to_string(c.m_nBandwidth) +
        ",\"bandwidth_text\":" + JsonString(BandwidthText(c.m_nBandwidth)) +
        ",\"bandwidth_words\":" + JsonString(BandwidthWords(c.m_nBandwidth)) +
        ",\"role\":" + std::to_string(c.m_nRole) +
        ",\"role_name\":" + JsonString(RoleName(c.m_nRole)) +
        ",\"mirror\":" + JsonString(result.m_strMirrorUrl) +
        ",\"mirror_host\":" + JsonString(result.m_mirrorProbe.m_mirror.m_strHost) +
        ",\"mirror_probe\":" + JsonString(MirrorProbeMethodName(result.m_mirrorProbe.m_method)) +
        ",\"mirror_rank_ms\":" + JsonNumberOrNull(RankMs(result.m_mirrorProbe.m_nRankMs)) +
        ",\"mirror_round_trip_ms\":" +
        JsonNumberOrNull(RoundTripMs(result.m_mirrorProbe.m_nRoundTripUs)) +
        ",\"mirror_address_family\":" +
        JsonStringOrNull(AddressFamilyName(result.m_mirrorProbe.m_family)) +
        ",\"mirror_warning\":" + JsonStringOrNull(FarMirrorWarning(result.m_mirrorProbe)) +
        ",\"samples\":[";
    for (std::size_t i = 0; i < result.m_samples.size(); ++i)
        out += (i != 0 ? "," : "") + std::to_string(result.m_samples[i]);
    out += "],\"delivered\":" + std::to_string(result.Delivered()) + ",\"failures\":[";
    for (std::size_t i = 0; i < result.m_failures.size(); ++i)
        out += (i != 0 ? "," : "") + JsonString(result.m_failures[i]);
    out += "],\"downloads\":[";
    for (std::size_t i = 0; i < result.m_samples.size(); ++i) {
        out += std::string(i != 0 ? "," : "") +
               "{\"samples\":" + std::to_string(result.m_samples[i]) +
               ",\"bytes\":" + std::to_string(result.m_bytes[i]) +
               ",\"ended\":" + JsonString(result.m_endings[i]) +
               ",\"failure\":" + JsonString(result.m_failures[i]) + "}";
    }
    out += "],\"concurrent\":" + std::string(result.m_bConcurrent ? "true" : "false") + "," +
           FormatLatencyJson(result.m_latency) + "}\n";
    return out;
}

}  // namespace ksxcli
