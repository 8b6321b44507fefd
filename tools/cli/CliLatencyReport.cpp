// SPDX-License-Identifier: Apache-2.0
#include "CliLatencyReport.h"

#include "CliFormat.h"

namespace ksxcli {

namespace {

// Renders one latency result three ways: a text line, a JSON member and a set of CSV columns. The
// same two flags steer all three, the idle one first, so loaded figures appear only where the idle
// part is known too. The small helpers fix the decimals, which keeps a figure the same in each
// format. Loss arrives as a fraction; the text turns it into a percentage, while JSON and CSV keep
// the fraction.
std::string Ms(double dMs) {
    return FixedNumber(dMs, 3);
}

// Takes a fraction, not a percentage: 0.025 becomes "2.5 %".
std::string LossPercent(double dLoss) {
    return FixedNumber(dLoss * 100.0, 1) + " %";
}

std::string Rpm(double dRpm) {
    return FixedNumber(dRpm, 0);
}

// A negative number brings its own minus, so only zero and above get a sign here: 4.2 gives
// "+4.200". JSON uses plain Ms instead, since a JSON number may not start with a plus.
std::string SignedMs(double dMs) {
    return (dMs >= 0 ? "+" : "") + Ms(dMs);
}

// Starts with a comma, so it must follow a member already written in the same object.
std::string TrainCounts(const LatencyStats::TrainSummary& s) {
    return ",\"loss\":" + FixedNumber(s.m_dLoss, 4) + ",\"sent\":" + std::to_string(s.m_nSent) +
           ",\"received\":" + std::to_string(s.m_nReceived);
}

}  // namespace

std::string FormatLatencyText(const LatencyResult& l) {
    std::string out = "Latency:   ";
    if (!l.m_bIdleKnown)
        return out + "latency unknown: " + l.m_strIdleUnknown + "\n";
    const LatencyStats::TrainSummary& idle = l.m_idle;
    out += "idle " + Ms(idle.m_dMedianMs) + " ms (min " + Ms(idle.m_dMinMs) + ", p90 " +
           Ms(idle.m_dP90Ms) + "), jitter " + Ms(idle.m_dJitterMs) + " ms, loss " +
           LossPercent(idle.m_dLoss) + "; ";
    if (l.m_bLoadedKnown) {
        out += "loaded " + Ms(l.m_loaded.m_dMedianMs) + " ms (p90 " + Ms(l.m_loaded.m_dP90Ms) +
               ", " + SignedMs(l.m_dIncreaseMs) + " ms), " + Rpm(l.m_dRpm) + " RPM, grade " +
               l.m_strGrade;
    } else {
        out += "loaded unknown: " + l.m_strLoadedUnknown;
    }
    return out + " (" + MirrorProbeMethodName(l.m_method) + ")\n";
}

std::string FormatLatencyJson(const LatencyResult& l) {
    if (!l.m_bIdleKnown)
        return "\"latency\":null,\"latency_unknown\":" + JsonString(l.m_strIdleUnknown);
    const LatencyStats::TrainSummary& idle = l.m_idle;
    // Opens both the latency object and the idle one inside it; the idle one closes after its
    // counts, the latency one only after the grade.
    std::string out = "\"latency\":{\"method\":" + JsonString(MirrorProbeMethodName(l.m_method)) +
                      ",\"idle\":{\"min_ms\":" + Ms(idle.m_dMinMs) +
                      ",\"median_ms\":" + Ms(idle.m_dMedianMs) + ",\"p90_ms\":" +
                      Ms(idle.m_dP90Ms) + ",\"jitter_ms\":" + Ms(idle.m_dJitterMs) +
                      TrainCounts(idle) + "},\"loaded\":";
    if (l.m_bLoadedKnown) {
        const LatencyStats::TrainSummary& loaded = l.m_loaded;
        out += "{\"min_ms\":" + Ms(loaded.m_dMinMs) + ",\"median_ms\":" + Ms(loaded.m_dMedianMs) +
               ",\"p90_ms\":" + Ms(loaded.m_dP90Ms) + ",\"jitter_ms\":" +
               Ms(loaded.m_dJitterMs) + ",\"increase_ms\":" + Ms(l.m_dIncreaseMs) +
               TrainCounts(loaded) + "}";
    } else {
        out += "null,\"loaded_unknown\":" + JsonString(l.m_strLoadedUnknown);
    }
    // These repeat the idle train's figures, not the loaded ones, so they are there even when the
    // loaded part is null.
    out += ",\"jitter_ms\":" + Ms(idle.m_dJitterMs) + ",\"loss\":" + FixedNumber(idle.m_dLoss, 4);
    out += ",\"rpm\":" + (l.m_bLoadedKnown ? Rpm(l.m_dRpm) : std::string("null"));
    out += ",\"bufferbloat_grade\":" +
           (l.m_bLoadedKnown ? JsonString(l.m_strGrade) : std::string("null")) + "}";
    return out;
}

std::vector<std::pair<std::string, std::string>> LatencyCsvFields(const LatencyResult& l) {
    const bool bIdle = l.m_bIdleKnown;
    // Requires the idle part as well, matching the early returns of the text and JSON forms.
    const bool bLoaded = bIdle && l.m_bLoadedKnown;
    auto idle = [&](double d) { return bIdle ? Ms(d) : std::string(); };
    auto loaded = [&](const std::string& s) { return bLoaded ? s : std::string(); };
    // The names and their order stay the same whatever is known, so rows of different runs line up
    // under one header.
    return {
        {"latency_method", bIdle ? MirrorProbeMethodName(l.m_method) : ""},
        {"latency_idle_min_ms", idle(l.m_idle.m_dMinMs)},
        {"latency_idle_median_ms", idle(l.m_idle.m_dMedianMs)},
        {"latency_idle_p90_ms", idle(l.m_idle.m_dP90Ms)},
        {"latency_jitter_ms", idle(l.m_idle.m_dJitterMs)},
        {"latency_loss", bIdle ? FixedNumber(l.m_idle.m_dLoss, 4) : ""},
        {"latency_loaded_median_ms", loaded(Ms(l.m_loaded.m_dMedianMs))},
        {"latency_loaded_p90_ms", loaded(Ms(l.m_loaded.m_dP90Ms))},
        {"latency_increase_ms", loaded(Ms(l.m_dIncreaseMs))},
        {"latency_rpm", loaded(Rpm(l.m_dRpm))},
        {"latency_bufferbloat_grade", loaded(l.m_strGrade)},
        {"latency_unknown", !bIdle ? l.m_strIdleUnknown : !bLoaded ? l.m_strLoadedUnknown : ""},
    };
}

}  // namespace ksxcli
