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

// Turns a finished measurement into the strings the program shows: human text, a JSON object, a
// CSV header with its values, warnings about transfers that failed, and the live line drawn while
// it runs. Nothing is printed here; the functions return strings. Speeds arrive as whole KB/s with
// 1024 bytes to the KB, and the other units are derived from that one number. The lists of a
// result run in parallel: index i in the samples, bytes, endings and failures is the same
// transfer, and the loops rely on the lists being equally long.
std::string RoleName(int nRole) {
    wchar_t buf[SpeedEvaluation::kResultTextChars];
    return ksx::WideToNarrow(SpeedEvaluation::GetRoleName(nRole, buf, std::size(buf)));
}

// Takes the bandwidth class, not a speed. The wide text is converted while buf is still alive, and
// the returned string no longer depends on it.
std::string BandwidthText(int nBandwidth) {
    wchar_t buf[SpeedEvaluation::kResultTextChars];
    return ksx::WideToNarrow(SpeedEvaluation::FormatBandwidth(nBandwidth, buf, std::size(buf)));
}

// Gives the short designed form of a speed in KB/s, which FormatDownloadText prints beside the
// exact figures.
std::string SpeedText(int nAvg) {
    wchar_t buf[SpeedEvaluation::kResultTextChars];
    return ksx::WideToNarrow(SpeedEvaluation::FormatSpeed(nAvg, buf, std::size(buf)));
}

// " (round trip 0.045 ms, ICMP echo, IPv6)" after the mirror's address.
std::string ProbeNote(const MirrorProbe& probe) {
    // Without a probe there is nothing to tell, and the mirror line ends after its address.
    if (probe.m_method == MirrorProbe::Method::kNone)
        return std::string();
    // Both texts may be empty, and each brings its own comma only when it is there. With neither,
    // the note shrinks to the method alone, as in " (ICMP echo)".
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

// The upload's figures as one JSON object, or null when it gave none.
std::string UploadJson(const CliUpload& up) {
    // A failed upload and one that was never tried both give null here; exit_code tells them
    // apart, since AllDelivered counts only the failed one against the result.
    if (!up.m_bMeasured)
        return "null";
    // Widened before the multiplication: as an int the product would overflow from 2097152 KB/s
    // on. For 12500 KB/s this gives 12800000 bytes/s, 102400000 bit/s and 102.40 Mbit/s.
    const long long nBytesPerSecond = static_cast<long long>(up.m_nAvgSpeed) * 1024;
    std::string out = "{\"average_kb_s\":" + std::to_string(up.m_nAvgSpeed) +
                      ",\"average_bytes_s\":" + std::to_string(nBytesPerSecond) +
                      ",\"average_bit_s\":" + std::to_string(nBytesPerSecond * 8) +
                      ",\"average_mbit_s\":" +
                      FixedNumber(KbPerSecondToDecimalMbit(up.m_nAvgSpeed), 2) +
                      ",\"url\":" + JsonString(up.m_strUrl) +
                      ",\"bytes_acknowledged\":" + std::to_string(up.BytesTotal()) +
                      ",\"delivered\":" + std::to_string(up.Delivered()) + ",\"uploads\":[";
    // Runs over m_samples but reads m_bytes and m_failures at the same index, so neither may be
    // shorter.
    for (std::size_t i = 0; i < up.m_samples.size(); ++i) {
        // The std::string around the comma is needed because a literal follows it, and two
        // literals cannot be joined with +.
        out += std::string(i != 0 ? "," : "") +
               "{\"samples\":" + std::to_string(up.m_samples[i]) +
               ",\"bytes\":" + std::to_string(up.m_bytes[i]) +
               ",\"failure\":" + JsonString(up.m_failures[i]) + "}";
    }
    return out + "]}";
}

// Decides between exit code 0 and 7 in the JSON. An empty upload address means no upload was
// tried, which is no failure; with an address, the upload must have given a result and each of its
// transfers must have delivered. A run without download entries passes the first comparison as 0
// == 0, so the upload alone decides.
bool AllDelivered(const CliResult& result) {
    const CliUpload& up = result.m_upload;
    const bool bUploadWhole =
        up.m_strUrl.empty() || (up.m_bMeasured && up.Delivered() == up.m_failures.size());
    return result.Delivered() == result.m_failures.size() && bUploadWhole;
}

}  // namespace

// A transfer counts as delivered when its failure text is empty, so m_failures needs an entry for
// each transfer, not only for the failed ones. {"", "timeout", ""} gives 2 of 3.
std::size_t CliUpload::Delivered() const {
    std::size_t n = 0;
    for (const std::string& failure : m_failures)
        n += failure.empty() ? 1 : 0;
    return n;
}

// Summed as long long, since a fast line can move more bytes than an int holds. No entries give 0.
long long CliUpload::BytesTotal() const {
    long long n = 0;
    for (long long bytes : m_bytes)
        n += bytes;
    return n;
}

// From KB of 1024 bytes to megabits of 1000000 bits: 12500 KB/s is 12500 * 1024 * 8 / 1e6 = 102.4.
// The 1024.0 makes the whole product a double, so a large speed does not overflow.
double KbPerSecondToDecimalMbit(int nKbPerSecond) {
    return nKbPerSecond * 1024.0 * 8.0 / 1e6;
}

// gmtime_r fills the caller's own struct instead of a shared static one, so other threads cannot
// disturb it. Second 0 gives "1970-01-01T00:00:00Z", 20 characters, which leaves room in the
// 32-byte buffer.
std::string FormatIsoUtc(long long nSecondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(nSecondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

// Builds the header and the value line side by side from name and value pairs, so a column cannot
// appear in one and be missing in the other. The groups are appended in a fixed order: result and
// mirror, latency, address family and warning, concurrent, upload.
std::string FormatResultCsv(const CliResult& result) {
    const auto& c = result.m_classification;
    const CliUpload& up = result.m_upload;
    const long long nBytesPerSecond = static_cast<long long>(result.m_nAvgSpeed) * 1024;
    std::string strSamples;
    std::string strEndings;
    std::string strBytes;
    // Puts the figures of the separate downloads into one cell each, divided by spaces so that
    // they do not look like further columns: three downloads with 250, 250 and 248 samples become
    // "250 250 248".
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
    // Without the download, its figures are empty rather than zero.
    static const char* const kDownloadFigures[] = {
        "average_mbit_s", "average_kb_s", "average_bytes_s", "average_bit_s", "bandwidth",
        "bandwidth_text", "bandwidth_words", "role", "role_name", "delivered", "samples",
        "endings", "bytes_received", "bytes"};
    std::string header;
    std::string values;
    for (const auto& field : fields) {
        // A column is recognised as a download figure by its name. Renaming one in the table above
        // means renaming it in kDownloadFigures too, or a run without a download would show its
        // zero.
        bool bFigure = false;
        for (const char* name : kDownloadFigures)
            bFigure = bFigure || field[0] == name;
        // The comma depends on whether the line so far is empty, so the first column must have a
        // value; the timestamp does. With an empty first value the next comma would be missing and
        // the values would slip one column to the left of their names.
        header += (header.empty() ? "" : ",") + field[0];
        values += (values.empty() ? "" : ",") +
                  (bFigure && !result.m_bDownloadMeasured ? std::string() : CsvField(field[1]));
    }
    // Added whether or not latency was measured, unlike in the text report, which asks m_bLatency
    // first.
    for (const auto& [name, value] : LatencyCsvFields(result.m_latency)) {
        header += "," + name;
        values += "," + CsvField(value);
    }
    // These describe the mirror but stand after the latency columns: placed beside the other
    // mirror columns they would shift the latency ones for a reader by position.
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
    // The upload's, empty when there was none.
    const std::string uploadFields[][2] = {
        {"upload_mbit_s", up.m_bMeasured ? FixedNumber(KbPerSecondToDecimalMbit(up.m_nAvgSpeed), 2)
                                         : std::string()},
        {"upload_kb_s", up.m_bMeasured ? std::to_string(up.m_nAvgSpeed) : std::string()},
        {"upload_bytes_acknowledged",
         up.m_bMeasured ? std::to_string(up.BytesTotal()) : std::string()},
        {"upload_delivered", up.m_bMeasured ? std::to_string(up.Delivered()) : std::string()},
        {"upload_url", up.m_strUrl},
    };
    // upload_url is filled even when the upload gave no result, so an address beside empty figures
    // marks an upload that failed, and an empty address one that was not tried.
    for (const auto& field : uploadFields) {
        header += "," + field[0];
        values += "," + CsvField(field[1]);
    }
    return header + "\n" + values + "\n";
}

// Carries schema_version and exit_code under the same names as FormatResultJson, so a reader can
// look at the exit code first and then expect either a result or "error".
std::string FormatErrorJson(int nExitCode, const std::string& strMessage) {
    return "{\"schema_version\":" + std::to_string(kJsonSchemaVersion) +
           ",\"exit_code\":" + std::to_string(nExitCode) + ",\"error\":" +
           JsonString(strMessage) + "}\n";
}

// Counts the empty failure texts, as for the upload.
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

// One line for each failed download, then a summary, then the same for the upload; an empty string
// when all went well. If the third of five downloads fails, the lines say "download 3 of 5 did not
// deliver" with its reason and "the result comes from 4 of 5 downloads".
std::string FormatDeliveryWarnings(const CliResult& result, const std::string& strProxyNote) {
    std::string out;
    for (std::size_t i = 0; i < result.m_failures.size(); ++i) {
        if (!result.m_failures[i].empty()) {
            out += "warning: download " + std::to_string(i + 1) + " of " +
                   std::to_string(result.m_failures.size()) +
                   " did not deliver: " + result.m_failures[i] + "\n";
        }
    }
    // The text is non-empty here only if the loop found a failure, so it serves as the flag for
    // the summary line.
    if (!out.empty()) {
        out += "warning: the result comes from " + std::to_string(result.Delivered()) + " of " +
               std::to_string(result.m_failures.size()) + " downloads\n";
    }
    const CliUpload& up = result.m_upload;
    // Kept apart from the download warnings until the end, because the proxy note below depends on
    // whether a download failed.
    std::string strUpload;
    if (!up.m_strUrl.empty() && !up.m_bMeasured) {
        // The upload was tried but has no figure at all, so its one overall reason is given
        // instead of a line per transfer.
        strUpload = "warning: the upload gave no result: " + up.m_strError + "\n";
    } else if (up.m_bMeasured && up.Delivered() < up.m_failures.size()) {
        for (std::size_t i = 0; i < up.m_failures.size(); ++i) {
            if (!up.m_failures[i].empty()) {
                strUpload += "warning: upload " + std::to_string(i + 1) + " of " +
                             std::to_string(up.m_failures.size()) +
                             " did not deliver: " + up.m_failures[i] + "\n";
            }
        }
        strUpload += "warning: the upload result comes from " + std::to_string(up.Delivered()) +
                     " of " + std::to_string(up.m_failures.size()) + " uploads\n";
    }
    // The proxy note explains failed downloads and is added only beside them; a warning about the
    // upload alone does not bring it out.
    if (!out.empty() && !strProxyNote.empty())
        out += "warning: " + strProxyNote + "\n";
    return out + strUpload;
}

std::string BandwidthWords(int nBandwidth) {
    return SpeedEvaluation::BandwidthWords(nBandwidth);
}

std::string FormatProgressLine(int nSpeed) {
    // Every number of the human text has a point, whatever the locale: the
    // designed speed text ("1.25M/S") has one, and so do JSON and CSV.
    const std::string strMbit = FixedNumber(KbPerSecondToDecimalMbit(nSpeed), 2);
    // Both numbers are padded on the left, to 8 and 7 characters, so the line keeps its length
    // while the speed changes. 12500 KB/s gives "  102.40 Mbit/s   12500 KB/s". The size is
    // compared before subtracting because the lengths are unsigned and would wrap round to a huge
    // padding; a longer number just widens the line.
    const std::string strKb = std::to_string(nSpeed);
    return std::string(strMbit.size() < 8 ? 8 - strMbit.size() : 0, ' ') + strMbit + " Mbit/s " +
           std::string(strKb.size() < 7 ? 7 - strKb.size() : 0, ' ') + strKb + " KB/s";
}

// While probing there is no speed yet and no expected length, so only the elapsed time is shown
// and nSpeed is ignored. Download and upload share one form and one estimate of the duration.
std::string FormatLiveLine(LivePhase phase, double dElapsed, int nSpeed) {
    if (phase == LivePhase::kProbing)
        return "Probing mirrors " + FixedNumber(dElapsed, 1) + " s";
    // Each download takes its samples every 20 ms until it has all of them.
    constexpr int kExpectedMs = CNetSpdMeasurer::kSampleBudget * CNetSpdMeasurer::kPassSleepMs;
    // Adding 500 before the division rounds to the nearest second instead of down: 14600 ms would
    // read as 15 s, not 14.
    return std::string(phase == LivePhase::kUploading ? "Uploading " : "Measuring ") +
           FixedNumber(dElapsed, 1) + " s of about " +
           std::to_string((kExpectedMs + 500) / 1000) + " s " + FormatProgressLine(nSpeed);
}

// Cuts by characters, not bytes, so a UTF-8 character is never split. A width of 0 sets no limit.
// With 5 columns "abcdef" becomes "abcd", and with 1 column nothing is left.
std::string FitToColumns(const std::string& strLine, std::size_t nColumns) {
    if (nColumns == 0)
        return strLine;
    // One column stays free, because a terminal may move on to the next line once its last column
    // is filled. The test for 0 above must come first, or this unsigned subtraction would wrap
    // round.
    const std::size_t nRoom = nColumns - 1;
    // Counts the characters begun so far. It goes up only on a byte that starts one, as the &&
    // below skips the increment for continuation bytes; the cut falls just before the first
    // character that no longer fits.
    std::size_t nChars = 0;
    for (std::size_t i = 0; i < strLine.size(); ++i) {
        // A byte that starts a character (not a UTF-8 continuation byte).
        if ((static_cast<unsigned char>(strLine[i]) & 0xC0) != 0x80 && nChars++ == nRoom)
            return strLine.substr(0, i);
    }
    return strLine;
}

// Starts with the download report, or with just the target's address when no download was
// measured, and adds the upload below it.
std::string FormatResultText(const CliResult& result) {
    std::string out = result.m_bDownloadMeasured ? FormatDownloadText(result)
                                                 : "Target:    " + result.m_strMirrorUrl + "\n";
    const CliUpload& up = result.m_upload;
    if (up.m_bMeasured) {
        char buf[160];
        std::snprintf(buf, sizeof(buf), "Upload:    %.2f Mbit/s (%d KB/s)\n",
                      KbPerSecondToDecimalMbit(up.m_nAvgSpeed), up.m_nAvgSpeed);
        out += buf;
        // The address is appended directly and not through buf, so its length is not bound by the
        // buffer.
        out += "Upload to: " + up.m_strUrl + "\n";
        std::snprintf(buf, sizeof(buf), "Sent:      %.2f MB acknowledged (%lld bytes)\n",
                      static_cast<double>(up.BytesTotal()) / 1e6, up.BytesTotal());
        out += buf;
        out += "Uploaded:  " + std::to_string(up.Delivered()) + " of " +
               std::to_string(up.m_failures.size()) + " uploads\n";
    } else if (!up.m_strUrl.empty()) {
        // An address without a result means the upload was tried and failed. The reason is not
        // given here; FormatDeliveryWarnings reports it. Without an address the report says
        // nothing about an upload.
        out += "Upload:    failed (" + up.m_strUrl + ")\n";
    }
    return out;
}

// The labels are padded so that most values start in the same column. Latency and the note about a
// concurrent run come last and only when they apply.
std::string FormatDownloadText(const CliResult& result) {
    const auto& c = result.m_classification;
    char buf[128];
    std::string out;
    out += "Average:   " + FixedNumber(KbPerSecondToDecimalMbit(result.m_nAvgSpeed), 2) +
           " Mbit/s (" + std::to_string(result.m_nAvgSpeed) + " KB/s, " +
           SpeedText(result.m_nAvgSpeed) + ")\n";
    // snprintf cuts a text that does not fit in buf instead of writing past it, at the price of
    // the line's newline; longer wording needs a larger buffer.
    std::snprintf(buf, sizeof(buf), "Bandwidth: %s (%s, class %d)\n",
                  BandwidthText(c.m_nBandwidth).c_str(), BandwidthWords(c.m_nBandwidth).c_str(),
                  c.m_nBandwidth);
    out += buf;
    std::snprintf(buf, sizeof(buf), "Spokesperson: %s (role %d)\n", RoleName(c.m_nRole).c_str(),
                  c.m_nRole);
    out += buf;
    out += "Mirror:    " + result.m_strMirrorUrl + ProbeNote(result.m_mirrorProbe) + "\n";
    // Megabytes here are decimal, unlike the 1024-byte KB of the speeds: 187500000 bytes read as
    // 187.50 MB. The exact count follows in brackets.
    out += "Received:  " + FixedNumber(static_cast<double>(result.BytesTotal()) / 1e6, 2) +
           " MB (" + std::to_string(result.BytesTotal()) + " bytes)\n";
    // One space shorter than the other labels, because each number below brings its own leading
    // space; the first one then lines up with the values above.
    out += "Samples:  ";
    for (std::size_t n : result.m_samples)
        out += " " + std::to_string(n);
    out += "\nBytes:    ";
    for (long long n : result.m_bytes)
        out += " " + std::to_string(n);
    out += "\n";
    out += "Delivered: " + std::to_string(result.Delivered()) + " of " +
           std::to_string(result.m_failures.size()) + " downloads\n";
    // Left out altogether when latency was not measured, where JSON and CSV still call their
    // latency formatters.
    if (result.m_bLatency)
        out += FormatLatencyText(result.m_latency);
    if (result.m_bConcurrent)
        out += std::string("Note:      ") + kConcurrentWords + "\n";
    return out;
}

// Writes the whole result as one object on one line. Keys do not come and go with the kind of run:
// what was not measured is null, so a reader need not test whether a key exists.
std::string FormatResultJson(const CliResult& result) {
    const auto& c = result.m_classification;
    const long long nBytesPerSecond = static_cast<long long>(result.m_nAvgSpeed) * 1024;
    // Taken once for exit_code below. The 0 and 7 written there are kExitOk and kExitPartial, and
    // have to stay equal to them.
    const bool bAll = AllDelivered(result);
    // Without the download, its figures are null rather than zero.
    auto figure = [&](const std::string& value) {
        // Wraps values that are already JSON, so texts go through JsonString first: the other way
        // round, a missing figure would come out as the quoted word "null". Values not passed
        // through here, such as the byte total, are written as they are.
        return result.m_bDownloadMeasured ? value : std::string("null");
    };
    std::string out =
        "{\"schema_version\":" + std::to_string(kJsonSchemaVersion) +
        ",\"exit_code\":" + std::to_string(bAll ? 0 : 7) +
        ",\"timestamp\":" + JsonString(FormatIsoUtc(result.m_nStartTime)) +
        ",\"duration_s\":" + FixedNumber(result.m_dDuration, 3) +
        ",\"average_kb_s\":" + figure(std::to_string(result.m_nAvgSpeed)) +
        ",\"average_bytes_s\":" + figure(std::to_string(nBytesPerSecond)) +
        ",\"average_bit_s\":" + figure(std::to_string(nBytesPerSecond * 8)) +
        ",\"average_mbit_s\":" +
        figure(FixedNumber(KbPerSecondToDecimalMbit(result.m_nAvgSpeed), 2)) +
        ",\"bytes_received\":" + std::to_string(result.BytesTotal()) +
        ",\"bandwidth\":" + figure(std::to_string(c.m_nBandwidth)) +
        ",\"bandwidth_text\":" + figure(JsonString(BandwidthText(c.m_nBandwidth))) +
        ",\"bandwidth_words\":" + figure(JsonString(BandwidthWords(c.m_nBandwidth))) +
        ",\"role\":" + figure(std::to_string(c.m_nRole)) +
        ",\"role_name\":" + figure(JsonString(RoleName(c.m_nRole))) +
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
    // "failures" has one entry per download, with an empty string for one that delivered, so its
    // index still tells which download failed.
    out += "],\"delivered\":" + std::to_string(result.Delivered()) + ",\"failures\":[";
    for (std::size_t i = 0; i < result.m_failures.size(); ++i)
        out += (i != 0 ? "," : "") + JsonString(result.m_failures[i]);
    out += "],\"downloads\":[";
    // Gives the same figures grouped per download, next to the plain lists above. All four lists
    // are read at the index of m_samples and must be at least as long.
    for (std::size_t i = 0; i < result.m_samples.size(); ++i) {
        out += std::string(i != 0 ? "," : "") +
               "{\"samples\":" + std::to_string(result.m_samples[i]) +
               ",\"bytes\":" + std::to_string(result.m_bytes[i]) +
               ",\"ended\":" + JsonString(result.m_endings[i]) +
               ",\"failure\":" + JsonString(result.m_failures[i]) + "}";
    }
    // FormatLatencyJson supplies complete members with their keys, which is why the commas before
    // and after it are written here; it must not begin or end with one of its own.
    out += "],\"concurrent\":" + std::string(result.m_bConcurrent ? "true" : "false") + "," +
           FormatLatencyJson(result.m_latency) + ",\"upload\":" + UploadJson(result.m_upload) +
           "}\n";
    return out;
}

}  // namespace ksxcli
