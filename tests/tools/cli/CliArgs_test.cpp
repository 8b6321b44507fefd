// SPDX-License-Identifier: Apache-2.0
// The command line and the printed result of orlspeedtest-cli.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "CliMirrorReport.h"
#include "CliOptions.h"
#include "CliReport.h"
#include "CliVerbose.h"
#include "support/GermanLocale.h"

using namespace ksxcli;

namespace {

// Walks a table of command lines through ParseCliArgs and checks both outcomes: an accepted line
// sets exactly the expected fields, and a refused one gives an exact message. Messages are
// compared as whole strings, so rewording one in the parser means changing its row here.
TEST(CliOptions, ParsesTheOptionsAndRejectsAnythingElse) {
    // The rows fill these members by position. The last three have defaults, so a row may stop
    // after error; one that needs a region must first spell out quiet and version. For a refused
    // row only args, ok and error count, since the loop skips the other fields.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool json;
        bool help;
        std::string mirrors;
        std::string error;
        bool quiet = false;
        bool version = false;
        MirrorRegion region = MirrorRegion::kAny;
    };
    const Case cases[] = {
        {{}, true, false, false, "", ""},
        {{"--json"}, true, true, false, "", ""},
        {{"-h"}, true, false, true, "", ""},
        {{"--mirrors", "a.xml", "--json"}, true, true, false, "a.xml", ""},
        {{"--mirrors=b.xml"}, true, false, false, "b.xml", ""},
        // A file named like an option is still the file.
        {{"--mirrors", "--json"}, true, false, false, "--json", ""},
        {{"--mirrors"}, false, false, false, "", "--mirrors needs a file name"},
        {{"--mirrors="}, false, false, false, "", "--mirrors needs a file name"},
        {{"--mirrors", ""}, false, false, false, "", "--mirrors needs a file name"},
        {{"-q", "--version"}, true, false, false, "", "", true, true},
        {{"--quiet", "-V"}, true, false, false, "", "", true, true},
        {{"--json", "--csv"}, false, false, false, "", "--json and --csv cannot be combined"},
        {{"--jsonx"}, false, false, false, "", "unknown option --jsonx"},
        {{"mirror.xml"}, false, false, false, "", "unexpected argument mirror.xml"},
        {{"--mirrors", "a", "--", "b"}, false, false, false, "", "unexpected argument b"},
        {{"--region", "South_America"}, true, false, false, "", "", false, false,
         MirrorRegion::kSouthAmerica},
        {{"--region=oceania"}, true, false, false, "", "", false, false, MirrorRegion::kOceania},
        {{"--region", "atlantis"}, false, false, false, "",
         "--region: unknown region 'atlantis' (one of any, africa, asia, europe, north-america, "
         "south-america, oceania)"},
    };
    for (const Case& c : cases) {
        CliOptions options;
        // The marker catches two mistakes. A refused parse must leave it in place, and an accepted
        // one must replace it even when no file is named: the empty command line expects an empty
        // m_strMirrorFile, so success overwrites old values instead of only adding to them.
        options.m_strMirrorFile = "untouched";
        std::string error;
        bool ok = ParseCliArgs(c.args, &options, &error);
        // An empty argument list has no element 0 to read. The label holds just the first
        // argument, so several rows share the label --mirrors; the message or the value in the
        // output tells them apart.
        std::string name = c.args.empty() ? "(none)" : c.args[0];
        // ASSERT and not EXPECT: if the verdict itself is wrong, the checks below would compare
        // fields or a message that do not belong to that outcome.
        ASSERT_EQ(ok, c.ok) << name;
        if (!ok) {
            EXPECT_EQ(error, c.error) << name;
            EXPECT_EQ(options.m_strMirrorFile, "untouched") << "a failed parse leaves the options";
            continue;
        }
        EXPECT_EQ(options.m_bJson, c.json) << name;
        EXPECT_EQ(options.m_bHelp, c.help) << name;
        EXPECT_EQ(options.m_strMirrorFile, c.mirrors) << name;
        EXPECT_EQ(options.m_bQuiet, c.quiet) << name;
        EXPECT_EQ(options.m_bVersion, c.version) << name;
        EXPECT_EQ(options.m_region, c.region) << name;
        // No row passes --no-latency, so this shows that none of the other options switches the
        // latency part off by accident. The option itself is tried after the loop.
        EXPECT_FALSE(options.m_bNoLatency) << name;
    }
    CliOptions options;
    std::string error;
    ASSERT_TRUE(ParseCliArgs({"--no-latency", "--json"}, &options, &error)) << error;
    EXPECT_TRUE(options.m_bNoLatency);
    // A switch with a value attached is refused, not read as the plain switch with the rest
    // ignored.
    EXPECT_FALSE(ParseCliArgs({"--no-latency=1"}, &options, &error));
}

// Covers the choice between the two list options and the switches that drop a phase. --mirrors and
// --servers exclude each other in either order, so the parser cannot depend on which came first,
// while a repeated --servers is no conflict. Dropping one phase is fine, dropping both is an
// error.
TEST(CliOptions, ServersAndThePhasesToLeaveOut) {
    // The error pointer doubles as the verdict: null means the line must be accepted, and text
    // means it must be refused with that text. Refused rows leave the three flags at their
    // defaults because the loop does not look at them.
    struct Case {
        std::vector<std::string> args;
        const char* error;  // null: accepted
        bool servers = false;
        bool noUpload = false;
        bool noDownload = false;
    } cases[] = {
        {{"--servers", "list.json"}, nullptr, true, false, false},
        {{"--servers=list.json", "--no-upload"}, nullptr, true, true, false},
        {{"--no-download", "--mirrors", "m.xml"}, nullptr, false, false, true},
        {{"--servers", "a.json", "--servers", "b.json"}, nullptr, true, false, false},
        {{"--mirrors", "m.xml", "--servers", "a.json"}, "--mirrors and --servers cannot be combined"},
        {{"--servers", "a.json", "--mirrors", "m.xml"}, "--mirrors and --servers cannot be combined"},
        {{"--no-upload", "--no-download"}, "--no-upload and --no-download leave nothing to measure"},
        {{"--servers"}, "--servers needs a file name"},
        {{"--no-upload=yes"}, "--no-upload takes no value"},
    };
    for (const Case& c : cases) {
        // Every row here has at least one argument, so element 0 can be read without a check; a
        // row with an empty list would break this line. The trace shows at most two arguments, for
        // example "--servers a.json".
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        CliOptions options;
        std::string error;
        const bool ok = ParseCliArgs(c.args, &options, &error);
        ASSERT_EQ(ok, c.error == nullptr) << error;
        if (!ok) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(options.m_bServerList, c.servers);
        EXPECT_EQ(options.m_bNoUpload, c.noUpload);
        EXPECT_EQ(options.m_bNoDownload, c.noDownload);
    }
}

// Pins the complete text of a usage error: program name and fault, the synopsis, then the pointer
// to --help. An option added to the synopsis has to be added to this literal as well.
TEST(CliOptions, AWrongCommandLineNamesTheFaultAndPointsToHelp) {
    EXPECT_EQ(CliUsageError("unknown option --fast"),
              "orlspeedtest-cli: unknown option --fast\n"
              "usage: orlspeedtest-cli [--list] [--json | --csv] [--mirrors FILE | --servers FILE]\n"
              "                        [--region REGION] [--no-latency] [--no-history]\n"
              "                        [--no-upload | --no-download] [--format openmetrics]\n"
              "                        [--metrics-file FILE] [-4 | -6] [-q] [-v] [-V] [-h]\n"
              "       orlspeedtest-cli --history [--json | --csv | --history-plot FILE.svg|png]\n"
              "                        [--since DATE] [--limit N]\n"
              "Try 'orlspeedtest-cli --help' for more information.\n");
    // The help text opens with the same synopsis.
    EXPECT_EQ(
        std::string(CliUsageText()).rfind("usage: orlspeedtest-cli [--list] [--json | --csv]", 0),
        0u);
}

// The shared starting point of the report tests: five downloads that all delivered, no upload and
// no latency figures. Only the average and the class derived from it follow nAvg; samples and
// bytes stay fixed, so they do not add up to the average. Tests change single fields of the
// returned copy.
CliResult SampleResult(int nAvg) {
    CliResult r;
    r.m_nAvgSpeed = nAvg;
    // The class comes from the real classifier, so average and class cannot contradict each other
    // whatever nAvg a test picks.
    r.m_classification = SpeedEvaluation::ClassifySpeed(nAvg);
    // The quotes in the address make the JSON escaping and the CSV quoting do real work.
    r.m_strMirrorUrl = "http://127.0.0.1:8080/x/\"y\"";
    // Samples, endings and bytes are parallel: index i is the same download in each. The third
    // download has 0 samples and 0 bytes yet no failure text, and the result still counts as fully
    // delivered, so delivery hangs on m_failures and not on the amounts.
    r.m_samples = {280, 279, 0, 3, 280};
    r.m_endings = {"stopped", "stopped", "stopped", "stopped", "completed"};
    // One count above 2^32: the totals must not wrap.
    r.m_bytes = {5000000000LL, 7340032, 0, 12, 1};
    r.m_mirrorProbe.m_mirror = {NetAddrInfo::kTypeHttp, "127.0.0.1:8080", "/x/", "\"y\""};
    r.m_mirrorProbe.m_method = MirrorProbe::Method::kIcmp;
    r.m_mirrorProbe.m_nRankMs = 16;
    // Microseconds, while the ranking figure above is in milliseconds: 45 is printed as 0.045 ms.
    // The two are separate measurements and need not agree.
    r.m_mirrorProbe.m_nRoundTripUs = 45;
    r.m_nStartTime = 1797637548;
    r.m_dDuration = 6.25;
    return r;
}

// Looks for fragments instead of comparing the whole object, so a new field elsewhere does not
// break it. A fragment that spans several fields does fix their order and that they are
// neighbours.
TEST(CliReport, JsonCarriesTheEvaluation) {
    CliResult r = SampleResult(1281);
    std::string json = FormatResultJson(r);
    // The baseline before a failure is added: with every download delivered the exit code is 0.
    // The same field becomes 7 below, once a single download has failed.
    EXPECT_NE(json.find("\"exit_code\":0,"), std::string::npos) << json;
    // Text and ending are set together because the report prints them from separate fields:
    // "failure" from m_failures and "ended" from m_endings.
    r.m_failures[2] = "no \"data\"";
    r.m_endings[2] = "failed";
    json = FormatResultJson(r);
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
    EXPECT_NE(json.find("\"average_kb_s\":1281,"), std::string::npos) << json;
    // 1281 KB/s = 1311744 bytes/s = 10493952 bit/s = 10.49 decimal Mbit/s.
    EXPECT_EQ(json.rfind("{\"schema_version\":1,\"exit_code\":7,", 0), 0u) << json;
    EXPECT_NE(json.find("\"timestamp\":\"2026-12-18T23:45:48Z\",\"duration_s\":6.250,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"average_bytes_s\":1311744,\"average_bit_s\":10493952,"
                        "\"average_mbit_s\":10.49,"),
              std::string::npos)
        << json;
    // Bandwidth and role are compared with what the classifier returned and not with literals, so
    // this test checks that they are passed on, not where the class limits lie.
    EXPECT_NE(json.find("\"bandwidth\":" + std::to_string(r.m_classification.m_nBandwidth) + ","),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"role\":" + std::to_string(r.m_classification.m_nRole) + ","),
              std::string::npos)
        << json;
    // There are two layers of escaping: the C++ text \\\" stands for \" in the output, which is
    // JSON's form of a quote inside a string.
    EXPECT_NE(json.find("\"mirror\":\"http://127.0.0.1:8080/x/\\\"y\\\"\",\"mirror_host\":"
                        "\"127.0.0.1:8080\",\"mirror_probe\":\"ICMP echo\",\"mirror_rank_ms\":16,"
                        "\"mirror_round_trip_ms\":0.045,"),
              std::string::npos)
        << json;
    // A figure the probe did not give is null, not a made-up number.
    r.m_mirrorProbe.m_method = MirrorProbe::Method::kTcpConnect;
    // A negative figure marks one that was not obtained. Both are set, because each is turned into
    // null on its own.
    r.m_mirrorProbe.m_nRankMs = -1;
    r.m_mirrorProbe.m_nRoundTripUs = -1;
    json = FormatResultJson(r);
    EXPECT_NE(json.find("\"mirror_probe\":\"TCP connect\",\"mirror_rank_ms\":null,"
                        "\"mirror_round_trip_ms\":null,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"samples\":[280,279,0,3,280]"), std::string::npos) << json;
    // 5000000000 + 7340032 + 0 + 12 + 1 = 5007340045. A sum kept in 32 bits would have wrapped to
    // 712372749.
    EXPECT_NE(json.find("\"bytes_received\":5007340045,"), std::string::npos) << json;
    // Each element of downloads gathers one index of the parallel arrays; this is index 0, which
    // has no failure and so an empty string, not null.
    EXPECT_NE(json.find("\"downloads\":[{\"samples\":280,\"bytes\":5000000000,\"ended\":"
                        "\"stopped\",\"failure\":\"\"},"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"samples\":0,\"bytes\":0,\"ended\":\"failed\",\"failure\":\"no "
                        "\\\"data\\\"\"}"),
              std::string::npos)
        << json;
}

// A mirror takes no uploads: null, never an error. A server's uploads are
// an object of their own beside the download's fields, which keep theirs.
TEST(CliReport, TheUploadIsNullForAMirrorAndAnObjectForAServer) {
    // The sample leaves m_upload as it was constructed, which is the mirror case. The test then
    // fills it in and runs the same result through JSON, text, warnings and CSV, and last takes
    // the download away.
    CliResult r = SampleResult(1281);
    std::string json = FormatResultJson(r);
    // The closing brace and newline in the pattern fix upload as the last field of the object.
    EXPECT_NE(json.find(",\"upload\":null}\n"), std::string::npos) << json;
    EXPECT_EQ(FormatResultText(r).find("Upload"), std::string::npos);

    r.m_upload.m_bMeasured = true;
    r.m_upload.m_strUrl = "http://127.0.0.1:8080/empty.php";
    // 640 KB/s * 1024 = 655360 bytes/s, * 8 = 5242880 bit/s, which is 5.24 Mbit/s at 10^6 bits
    // each. Differing from the download's 1281, it also shows up any mix of the two directions.
    r.m_upload.m_nAvgSpeed = 640;
    r.m_upload.m_samples = {280, 280, 279, 280, 0};
    // The acknowledged total is 100 + 200 + 300 + 400 + 0 = 1000. With a failure at index 4, four
    // of the five uploads count as delivered.
    r.m_upload.m_bytes = {100, 200, 300, 400, 0};
    // Index 4 is reported as "upload 5 of 5": people get numbers counted from 1.
    r.m_upload.m_failures[4] = "the server refused the file (status 413)";
    json = FormatResultJson(r);
    EXPECT_NE(json.find("\"average_kb_s\":1281,"), std::string::npos) << json;
    EXPECT_NE(json.find(",\"upload\":{\"average_kb_s\":640,\"average_bytes_s\":655360,"
                        "\"average_bit_s\":5242880,\"average_mbit_s\":5.24,"
                        "\"url\":\"http://127.0.0.1:8080/empty.php\",\"bytes_acknowledged\":1000,"
                        "\"delivered\":4,\"uploads\":[{\"samples\":280,\"bytes\":100,"
                        "\"failure\":\"\"},"),
              std::string::npos)
        << json;
    // One upload that did not deliver makes the result partial.
    EXPECT_EQ(json.rfind("{\"schema_version\":1,\"exit_code\":7,", 0), 0u) << json;
    const std::string text = FormatResultText(r);
    EXPECT_NE(text.find("Upload:    5.24 Mbit/s (640 KB/s)\nUpload to: "
                        "http://127.0.0.1:8080/empty.php\n"),
              std::string::npos)
        << text;
    EXPECT_NE(FormatDeliveryWarnings(r, "").find(
                  "warning: upload 5 of 5 did not deliver: the server refused the file (status "
                  "413)\n"),
              std::string::npos);
    const std::string csv = FormatResultCsv(r);
    EXPECT_NE(csv.find(",upload_mbit_s,upload_kb_s,upload_bytes_acknowledged,upload_delivered,"
                       "upload_url\n"),
              std::string::npos)
        << csv;
    // The newline at the end of the pattern ties these five values to the end of the line, in the
    // same order as the header columns checked above.
    EXPECT_NE(csv.find(",5.24,640,1000,4,http://127.0.0.1:8080/empty.php\n"), std::string::npos)
        << csv;

    // Without the download, its figures are null, not zero.
    r.m_bDownloadMeasured = false;
    json = FormatResultJson(r);
    EXPECT_NE(json.find("\"average_kb_s\":null,\"average_bytes_s\":null,"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"role\":null,\"role_name\":null,"), std::string::npos) << json;
}

// Fixes the complete header, and the start and end of the value line. A new column means changing
// both the header and the tail, and values must stay in header order since nothing else links the
// two.
TEST(CliReport, CsvIsAHeaderAndOneQuotedLine) {
    CliResult r = SampleResult(1281);
    // The comma forces quotes round the field, and the quotes inside it must then be doubled:
    // a,"b" ends up as a,""b"" within the outer pair.
    r.m_strMirrorUrl = "http://127.0.0.1/a,\"b\"";
    const std::string csv = FormatResultCsv(r);
    const std::string header =
        "timestamp,duration_s,average_mbit_s,average_kb_s,average_bytes_s,average_bit_s,"
        "bandwidth,bandwidth_text,bandwidth_words,role,role_name,mirror,delivered,samples,"
        "endings,bytes_received,bytes,mirror_host,mirror_probe,mirror_rank_ms,"
        "mirror_round_trip_ms,latency_method,latency_idle_min_ms,latency_idle_median_ms,"
        "latency_idle_p90_ms,latency_jitter_ms,latency_loss,latency_loaded_median_ms,"
        "latency_loaded_p90_ms,latency_increase_ms,latency_rpm,latency_bufferbloat_grade,"
        "latency_unknown,mirror_address_family,mirror_warning,concurrent,upload_mbit_s,"
        "upload_kb_s,upload_bytes_acknowledged,upload_delivered,upload_url\n";
    // Must stop the test on a mismatch, because the next line cuts the string at the header's
    // length and substr throws if the text is shorter than that.
    ASSERT_EQ(csv.rfind(header, 0), 0u) << csv;
    const std::string values = csv.substr(header.size());
    EXPECT_EQ(values.rfind("2026-12-18T23:45:48Z,6.250,10.49,1281,1311744,10493952,", 0), 0u)
        << values;
    // The list columns are joined by spaces so that they need no quoting. After 0.045 come eleven
    // empty latency columns, then the reason "not measured" that an untouched latency result
    // carries, empty family and warning, false for concurrent, and five empty upload columns.
    const std::string tail =
        ",\"http://127.0.0.1/a,\"\"b\"\"\",5,280 279 0 3 280,stopped stopped stopped stopped "
        "completed,5007340045,5000000000 7340032 0 12 1,127.0.0.1:8080,ICMP echo,16,0.045,"
        ",,,,,,,,,,,not measured,,,false,,,,,\n";
    // The sizes are unsigned: without this check a short line would make the subtraction below
    // wrap round and substr throw.
    ASSERT_GE(values.size(), tail.size());
    EXPECT_EQ(values.substr(values.size() - tail.size()), tail) << values;
    // One line of values: nothing in it breaks a line.
    EXPECT_EQ(values.find('\n'), values.size() - 1);
}

// An error object starts with the same two fields as a result, so a reader can look at exit_code
// before knowing which of the two it has. The quotes and the newline of the message must be
// escaped to keep the object on one line.
TEST(CliReport, TheErrorObjectCarriesTheStatusAndTheMessage) {
    EXPECT_EQ(FormatErrorJson(5, "no download delivered any data: \"x\"\n"),
              "{\"schema_version\":1,\"exit_code\":5,"
              "\"error\":\"no download delivered any data: \\\"x\\\"\\n\"}\n");
}

TEST(CliReport, TimesAreIso8601InUtc) {
    // The zero point, a leap day in a century year (2000 is divisible by 400, so it has one), and
    // the start time of the sample result. A local-time conversion would shift them on a machine
    // that is not on UTC.
    const std::pair<long long, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951825605, "2000-02-29T12:00:05Z"},
        {1797637548, "2026-12-18T23:45:48Z"},
    };
    for (const auto& [nTime, pszText] : cases)
        EXPECT_EQ(FormatIsoUtc(nTime), pszText);
}

// The decimal figure is KB/s * 1024 * 8 / 10^6: 20 gives 0.16, 1024 gives 8.39 and 5000 gives
// 40.96. The short form in M/S divides by 1000 instead, so 5000 KB/s reads 5.00M/S.
TEST(CliReport, TextLeadsWithDecimalMbitAndNamesTheClassInWords) {
    struct Case {
        int nAvg;
        const char* average;
        const char* bandwidth;
    };
    // 1 Mbit/s = 10^6 bit/s: 1024 KB/s are 8.39 of them; the class still
    // counts 128 KB/s a step.
    const Case cases[] = {
        {20, "Average:   0.16 Mbit/s (20 KB/s, ", "Bandwidth: 拨号 (dial-up, class 0)"},
        {1024, "Average:   8.39 Mbit/s (1024 KB/s, ", "Bandwidth: 8M (8 Mbit/s line, class 8)"},
        {5000, "Average:   40.96 Mbit/s (5000 KB/s, 5.00M/S)",
         "Bandwidth: 专线 (leased line, class 12)"},
    };
    for (const Case& c : cases) {
        std::string text = FormatResultText(SampleResult(c.nAvg));
        EXPECT_EQ(text.rfind(c.average, 0), 0u) << text;
        // The added newline requires the line to end right after the class, so text appended to it
        // would be noticed.
        EXPECT_NE(text.find(std::string(c.bandwidth) + "\n"), std::string::npos) << text;
    }
    std::string fast = FormatResultText(SampleResult(5000));
    EXPECT_NE(fast.find("Spokesperson: 超人 (role 0)"), std::string::npos) << fast;
    // Megabytes are decimal here too: 5007340045 bytes / 10^6 = 5007.34 MB. The pattern spans four
    // lines and so fixes their order as well.
    EXPECT_NE(
        fast.find("Mirror:    http://127.0.0.1:8080/x/\"y\" (round trip 0.045 ms, ICMP "
                  "echo)\nReceived:  5007.34 MB (5007340045 bytes)\nSamples:   280 279 0 3 280\n"
                  "Bytes:     5000000000 7340032 0 12 1\n"),
        std::string::npos)
        << fast;
    // The blanks in front are padding that keeps the figures in place as they grow. The live line
    // ends with this same text after one separating space.
    EXPECT_EQ(FormatProgressLine(1281), "   10.49 Mbit/s    1281 KB/s");
    EXPECT_NE(FormatResultJson(SampleResult(5000)).find("\"bandwidth_words\":\"leased line\","),
              std::string::npos);
}

// A latency result as the meter gives it: idle known, loaded known or not.
LatencyResult SampleLatency(bool bLoaded) {
    LatencyResult l;
    l.m_method = MirrorProbe::Method::kIcmp;
    l.m_bIdleKnown = true;
    // A latency result starts out with a reason for being unknown, so a known part needs its flag
    // set and its reason cleared.
    l.m_strIdleUnknown.clear();
    // Microseconds, with -1 for a lost probe: 4 sent, 3 received, loss 0.25. The median is 40.2
    // ms, p90 lies 0.8 of the way from 40.2 to 40.3, giving 40.28, and jitter is the mean step
    // between neighbours, (0.2 + 0.1) / 2 = 0.15 ms.
    l.m_idle = LatencyStats::Summarize({40100, 40300, 40200, -1});
    if (bLoaded) {
        l.m_bLoadedKnown = true;
        l.m_strLoadedUnknown.clear();
        // The median is 100 ms, p90 is 100 + 0.8 * 10 = 108 ms, and jitter is (20 + 10) / 2 = 15
        // ms.
        l.m_loaded = LatencyStats::Summarize({90000, 110000, 100000});
        // Set by hand, since the formatters print these fields as given. They must follow the
        // samples above: 100 - 40.2 = 59.8 ms more than idle, and 60000 ms / 100 ms = 600 round
        // trips a minute.
        l.m_dIncreaseMs = 100 - 40.2;
        l.m_dRpm = 600;
        l.m_strGrade = "B";
    } else {
        l.m_strLoadedUnknown = "no probe answered while the downloads ran";
    }
    return l;
}

// -v shows the application's designed level 4 as INFO and every other
// line at its own level.
TEST(CliVerbose, TheApplicationsLinesAreShownAsInfo) {
    struct Case {
        std::uint32_t unLevel;
        std::int32_t nModule;
        std::uint32_t unShown;
    };
    // Level and module both count: 4 becomes 2 for module 1901 but stays 4 for module 600, and the
    // other levels of module 1901 pass through unchanged.
    for (const Case& c : {Case{4, 1901, 2}, Case{3, 1901, 3}, Case{5, 1901, 5}, Case{1, 1901, 1},
                          Case{4, 600, 4}, Case{2, 2, 2}}) {
        EXPECT_EQ(VerboseLevel(c.unLevel, c.nModule), c.unShown) << c.unLevel << " " << c.nModule;
    }
}

// The live line says the phase and the time, and fits the terminal with a
// column to spare, cut between characters.
TEST(CliReport, TheLiveLineSaysThePhaseAndFitsTheTerminal) {
    EXPECT_EQ(FormatLiveLine(LivePhase::kProbing, 0.0, 0), "Probing mirrors 0.0 s");
    // The seconds are cut to one decimal, so 3.24 shows as 3.2. While probing, as above, there is
    // no speed to show and that part is left out altogether.
    EXPECT_EQ(FormatLiveLine(LivePhase::kMeasuring, 3.24, 1281),
              "Measuring 3.2 s of about 6 s    10.49 Mbit/s    1281 KB/s");
    struct Case {
        const char* pszLine;
        std::size_t nColumns;
        const char* pszShown;
    };
    // Zero columns means no limit. The line is 15 characters long, so 16 columns hold it with one
    // to spare, while 15 leave room for 14. "Umeå" is 4 characters but 5 bytes: cutting by bytes
    // at width 5 would split the last letter in two.
    for (const Case& c : {Case{"Measuring 3.2 s", 0, "Measuring 3.2 s"},
                          Case{"Measuring 3.2 s", 40, "Measuring 3.2 s"},
                          Case{"Measuring 3.2 s", 16, "Measuring 3.2 s"},
                          Case{"Measuring 3.2 s", 15, "Measuring 3.2 "},
                          Case{"Measuring 3.2 s", 1, ""},
                          Case{"Umeå 12", 5, "Umeå"}, Case{"Umeå 12", 4, "Ume"}}) {
        EXPECT_EQ(FitToColumns(c.pszLine, c.nColumns), c.pszShown) << c.pszLine << " " << c.nColumns;
    }
}

// The human text keeps the point of the designed speed text under a locale
// whose decimal separator is a comma, as JSON and CSV do.
TEST(CliReport, EveryNumberOfTheTextHasAPointWhateverTheLocale) {
    // The texts outlive the inner block, so they are formatted while the German locale is active
    // and examined after that block has ended.
    std::string strText;
    std::string strLive;
    {
        ksxtest::ScopedGermanLocale german;
        // GTEST_SKIP leaves the whole test, so the checks further down never see empty strings.
        if (!german.Active())
            GTEST_SKIP() << "no German locale here, and none can be made";
        CliResult r = SampleResult(1281);
        // Takes the latency line out, which leaves the speed and size figures as the subject.
        r.m_bLatency = false;
        strText = FormatResultText(r);
        strLive = FormatProgressLine(1281);
    }
    EXPECT_NE(strText.find("Average:   10.49 Mbit/s (1281 KB/s, 1.28M/S)"), std::string::npos)
        << strText;
    EXPECT_NE(strText.find("Received:  5007.34 MB"), std::string::npos) << strText;
    // Visits every comma in the text. One with a digit on both sides would be a decimal or
    // grouping comma; the comma in "1281 KB/s, 1.28M/S" is followed by a blank and passes.
    for (std::size_t at = strText.find(','); at != std::string::npos;
         at = strText.find(',', at + 1)) {
        // at > 0 guards the look back. Looking ahead needs no guard, as a std::string yields a
        // null character at its end. The casts matter because the text holds Chinese characters,
        // whose bytes can be negative as char, and isdigit is undefined for those.
        const bool bBetweenDigits = at > 0 && std::isdigit(static_cast<unsigned char>(
                                                  strText[at - 1])) &&
                                    std::isdigit(static_cast<unsigned char>(strText[at + 1]));
        EXPECT_FALSE(bBetweenDigits) << strText;
    }
    EXPECT_EQ(strLive, "   10.49 Mbit/s    1281 KB/s");
}

// Another speed test at the same time: a line of the text, a field of JSON
// and a column of CSV; false when there was none.
TEST(CliReport, AConcurrentMeasurementIsSaid) {
    for (bool bConcurrent : {false, true}) {
        CliResult r = SampleResult(1281);
        r.m_bConcurrent = bConcurrent;
        const std::string strText = FormatResultText(r);
        // Comparing "was it found" with bConcurrent covers both rounds: the note must appear when
        // the flag is set and be absent when it is not.
        EXPECT_EQ(strText.find("Note:      another speed test ran at the same time; the result "
                               "is shared with it\n") != std::string::npos,
                  bConcurrent)
            << strText;
        const std::string strJson = FormatResultJson(r);
        EXPECT_NE(strJson.find(bConcurrent ? "\"concurrent\":true" : "\"concurrent\":false"),
                  std::string::npos)
            << strJson;
        // The upload's five columns (empty for a mirror) follow it.
        const std::string strCsv = FormatResultCsv(r);
        // The header is everything up to the first newline; what follows is the line of values.
        const std::string strHeader = strCsv.substr(0, strCsv.find('\n'));
        EXPECT_NE(strHeader.find(",concurrent,upload_mbit_s,"), std::string::npos) << strHeader;
        const std::string strTail = bConcurrent ? ",true,,,,,\n" : ",false,,,,,\n";
        EXPECT_EQ(strCsv.substr(strCsv.size() - strTail.size()), strTail);
    }
}

// Every expected string is the end of an output, compared after the fields that come later have
// been taken off. The three rows are both parts known, only idle known, and nothing known, where
// the reason takes the place of the figures.
TEST(CliReport, LatencyIsALineAnObjectAndColumnsWithUnknownsNeverZero) {
    struct Case {
        const char* pszName;
        LatencyResult latency;
        const char* pszText;
        const char* pszJson;
        const char* pszCsv;
    };
    // A default result has both parts unknown. The comma in the reason makes the CSV writer quote
    // it, while text and JSON print it as it is.
    LatencyResult unknown;
    unknown.m_strIdleUnknown = "no answer to 20 ICMP echoes, and TCP connect to port 80: x";
    unknown.m_strLoadedUnknown = unknown.m_strIdleUnknown;
    const Case cases[] = {
        {"both parts", SampleLatency(true),
         "Latency:   idle 40.200 ms (min 40.100, p90 40.280), jitter 0.150 ms, loss 25.0 %; "
         "loaded 100.000 ms (p90 108.000, +59.800 ms), 600 RPM, grade B (ICMP echo)\n",
         "\"latency\":{\"method\":\"ICMP echo\",\"idle\":{\"min_ms\":40.100,\"median_ms\":40.200,"
         "\"p90_ms\":40.280,\"jitter_ms\":0.150,\"loss\":0.2500,\"sent\":4,\"received\":3},"
         "\"loaded\":{\"min_ms\":90.000,\"median_ms\":100.000,\"p90_ms\":108.000,"
         "\"jitter_ms\":15.000,\"increase_ms\":59.800,\"loss\":0.0000,\"sent\":3,"
         "\"received\":3},\"jitter_ms\":0.150,\"loss\":0.2500,\"rpm\":600,"
         "\"bufferbloat_grade\":\"B\"}}\n",
         "ICMP echo,40.100,40.200,40.280,0.150,0.2500,100.000,108.000,59.800,600,B,,,\n"},
        {"idle only", SampleLatency(false),
         "Latency:   idle 40.200 ms (min 40.100, p90 40.280), jitter 0.150 ms, loss 25.0 %; "
         "loaded unknown: no probe answered while the downloads ran (ICMP echo)\n",
         "\"loaded\":null,\"loaded_unknown\":\"no probe answered while the downloads ran\","
         "\"jitter_ms\":0.150,\"loss\":0.2500,\"rpm\":null,\"bufferbloat_grade\":null}}\n",
         "ICMP echo,40.100,40.200,40.280,0.150,0.2500,,,,,,no probe answered while the downloads "
         "ran,,\n"},
        {"unknown", unknown,
         "Latency:   latency unknown: no answer to 20 ICMP echoes, and TCP connect to port 80: "
         "x\n",
         "\"latency\":null,\"latency_unknown\":\"no answer to 20 ICMP echoes, and TCP connect "
         "to port 80: x\"}\n",
         ",,,,,,,,,,,\"no answer to 20 ICMP echoes, and TCP connect to port 80: x\",,\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CliResult r = SampleResult(1281);
        r.m_latency = c.latency;
        const std::string text = FormatResultText(r);
        const std::string strText = c.pszText;
        ASSERT_GE(text.size(), strText.size());
        // This also fixes the latency line as the last line of the text.
        EXPECT_EQ(text.substr(text.size() - strText.size()), strText) << text;
        // The upload's fields follow the latency's; a mirror has none.
        std::string json = FormatResultJson(r);
        // Checks that the upload field is there, then cuts it off and puts the closing brace back,
        // so that the rows can end where the latency ends. A field added after upload would have
        // to be handled here too.
        const std::string kNoUpload = ",\"upload\":null}\n";
        ASSERT_EQ(json.substr(json.size() - kNoUpload.size()), kNoUpload);
        json = json.substr(0, json.size() - kNoUpload.size()) + "}\n";
        const std::string strJson = c.pszJson;
        ASSERT_GE(json.size(), strJson.size());
        EXPECT_EQ(json.substr(json.size() - strJson.size()), strJson) << json;
        EXPECT_EQ(json.rfind("{\"schema_version\":1,", 0), 0u) << "only fields were added";
        std::string csv = FormatResultCsv(r);
        // The upload's columns, empty for a mirror, follow the rest.
        ASSERT_EQ(csv.substr(csv.size() - 6), ",,,,,\n");
        // Takes off the five empty upload columns, six characters with the newline, and restores
        // the newline. The expected value gets ",false" inserted just before its own newline, so a
        // row ends with reason, family, warning and then the concurrent flag.
        csv = csv.substr(0, csv.size() - 6) + "\n";
        // The column of a concurrent measurement follows the latency's.
        const std::string strCsv = std::string(c.pszCsv).insert(std::strlen(c.pszCsv) - 1, ",false");
        EXPECT_EQ(csv.substr(csv.size() - strCsv.size()), strCsv) << csv;
    }
    // Switched off: no text line; JSON and CSV keep their fields, unknown.
    CliResult off = SampleResult(1281);
    // The flag hides the text line only. JSON still writes the field as null and passes on
    // whatever reason the result holds.
    off.m_bLatency = false;
    off.m_latency.m_strIdleUnknown = "switched off";
    EXPECT_EQ(FormatResultText(off).find("Latency:"), std::string::npos);
    EXPECT_NE(FormatResultJson(off).find(
                  "\"latency\":null,\"latency_unknown\":\"switched off\",\"upload\":null}"),
              std::string::npos);
}

// The three answers a mirror can give (one whose port is closed), one host
// that needs quoting, a city that is wider in bytes than in characters, and
// a mirror the catalogue refuses.
std::vector<ListedMirror> SampleProbes() {
    // Builds one probed mirror. The family follows from the method, so an entry that did not
    // answer keeps the default family, which the reports show as "-", null or an empty column.
    auto listed = [](NetAddrInfo mirror, MirrorProbe::Method method, int nRankMs, long long nUs,
                     ListedMirror::Port port) {
        ListedMirror l;
        l.m_probe.m_mirror = std::move(mirror);
        l.m_probe.m_method = method;
        l.m_probe.m_nRankMs = nRankMs;
        l.m_probe.m_nRoundTripUs = nUs;
        // The first answered over IPv4, the second over IPv6.
        if (method == MirrorProbe::Method::kIcmp)
            l.m_probe.m_family = AddressFamily::kIPv4;
        if (method == MirrorProbe::Method::kTcpConnect)
            l.m_probe.m_family = AddressFamily::kIPv6;
        l.m_port = port;
        return l;
    };
    // Built without the helper because it was never probed: only the mirror and the reason are set
    // and the rest stays at its defaults. The reason appears in every format, and no address is
    // printed for it.
    ListedMirror refused;
    refused.m_probe.m_mirror = {NetAddrInfo::kTypeHttp, "bad", "x", "y"};
    refused.m_strRefused = "path must start with /";
    // The reports keep this order. All three formats are tested with the same list, so a change to
    // an entry means changing three expected texts. The port is part of the host in the first
    // entry; the others have none, and the reports show 21 for FTP and 80 for HTTP.
    return {listed({NetAddrInfo::kTypeHttp, "127.0.0.1:8080", "/pub/", "ls-lR.gz", "SE", "Umeå"},
                   MirrorProbe::Method::kIcmp, 16, 45, ListedMirror::Port::kOpen),
            listed({NetAddrInfo::kTypeFtp, "mirror.example", "/a,b/", "f", "JP"},
                   MirrorProbe::Method::kTcpConnect, 13, 12345, ListedMirror::Port::kOpen),
            listed({NetAddrInfo::kTypeHttp, "10.0.0.1", "/x/", "y"}, MirrorProbe::Method::kNone,
                   -1, -1, ListedMirror::Port::kClosed),
            refused};
}

// The columns are as wide as their widest entry, and the address comes last because its length
// varies most. The refused mirror keeps a blank port column, so its reason starts where the
// addresses do.
TEST(CliMirrorReport, TextIsOneAlignedLinePerMirror) {
    // The place is aligned by characters: "Umeå" is five bytes wide.
    EXPECT_EQ(FormatMirrorListText(SampleProbes()),
              "127.0.0.1:8080  SE Umeå   0.045 ms  ICMP echo    IPv4  port 8080 open  "
              "http://127.0.0.1:8080/pub/ls-lR.gz\n"
              "mirror.example  JP       12.345 ms  TCP connect  IPv6  port 21 open    "
              "ftp://mirror.example/a,b/f\n"
              "10.0.0.1        -             -     no answer    -     port 80 closed  "
              "http://10.0.0.1/x/y\n"
              "bad             -             -     not probed   -                     "
              "refused: path must start with /\n");
}

// An unknown country or city is an empty string, while unknown figures are null. port_open has
// three states: true, false for a port found closed, and null for the mirror that was not probed.
TEST(CliMirrorReport, JsonIsAnArrayWithNullForWhatIsUnknown) {
    EXPECT_EQ(FormatMirrorListJson(SampleProbes()),
              "[{\"host\":\"127.0.0.1:8080\",\"country\":\"SE\",\"city\":\"Umeå\","
              "\"url\":\"http://127.0.0.1:8080/pub/ls-lR.gz\",\"probe\":\"ICMP echo\","
              "\"round_trip_ms\":0.045,\"rank_ms\":16,\"port\":8080,\"port_open\":true,"
              "\"refused\":null,\"address_family\":\"IPv4\"},"
              "{\"host\":\"mirror.example\",\"country\":\"JP\",\"city\":\"\","
              "\"url\":\"ftp://mirror.example/a,b/f\",\"probe\":\"TCP connect\","
              "\"round_trip_ms\":12.345,\"rank_ms\":13,\"port\":21,\"port_open\":true,"
              "\"refused\":null,\"address_family\":\"IPv6\"},"
              "{\"host\":\"10.0.0.1\",\"country\":\"\",\"city\":\"\",\"url\":\"http://10.0.0.1/x/y\","
              "\"probe\":\"no answer\",\"round_trip_ms\":null,\"rank_ms\":null,\"port\":80,"
              "\"port_open\":false,\"refused\":null,\"address_family\":null},"
              "{\"host\":\"bad\",\"country\":\"\",\"city\":\"\",\"url\":null,"
              "\"probe\":\"not probed\",\"round_trip_ms\":null,\"rank_ms\":null,\"port\":null,"
              "\"port_open\":null,\"refused\":\"path must start with /\",\"address_family\":null}]\n");
    // An empty list must still be a valid array, not empty output.
    EXPECT_EQ(FormatMirrorListJson({}), "[]\n");
}

// Of the four addresses only the FTP one is quoted, because its path holds a comma. Unknown values
// are empty columns, so a closed port (false) still differs from one that was not tried. The
// column order is not that of the JSON fields.
TEST(CliMirrorReport, CsvIsAHeaderAndOneLinePerMirror) {
    EXPECT_EQ(FormatMirrorListCsv(SampleProbes()),
              "host,url,probe,round_trip_ms,rank_ms,country,city,port,port_open,refused,address_family\n"
              "127.0.0.1:8080,http://127.0.0.1:8080/pub/ls-lR.gz,ICMP echo,0.045,16,SE,Umeå,8080,"
              "true,,IPv4\n"
              "mirror.example,\"ftp://mirror.example/a,b/f\",TCP connect,12.345,13,JP,,21,true,,IPv6\n"
              "10.0.0.1,http://10.0.0.1/x/y,no answer,,,,,80,false,,\n"
              "bad,,not probed,,,,,,,path must start with /,\n");
}

// The family the mirror answered over, and a far mirror's warning, in each
// format; a near mirror and an unknown family say nothing.
TEST(CliReport, NamesTheFamilyAndWarnsOfAFarMirror) {
    struct Case {
        AddressFamily family;
        long long roundTripUs;
        int rankMs;
        const char* text;    // in the text's mirror line
        const char* family_json;
        const char* warning;  // empty: none
    } cases[] = {
        {AddressFamily::kIPv6, 45, 16, "ICMP echo, IPv6)", "\"IPv6\"", ""},
        {AddressFamily::kIPv4, 100400, 118, "ICMP echo, IPv4)", "\"IPv4\"", ""},
        {AddressFamily::kIPv4, 180600, 199, "round trip 180.600 ms, ICMP echo, IPv4)", "\"IPv4\"",
         "the nearest mirror is 181 ms away; the result may not reach your line's speed"},
        // Without a network round trip the ranking figure stands in.
        {AddressFamily::kAny, -1, 240, "(ICMP echo)", "null",
         "the nearest mirror is 240 ms away; the result may not reach your line's speed"},
    };
    for (const Case& c : cases) {
        CliResult result = SampleResult(5000);
        result.m_mirrorProbe.m_family = c.family;
        result.m_mirrorProbe.m_nRoundTripUs = c.roundTripUs;
        result.m_mirrorProbe.m_nRankMs = c.rankMs;
        SCOPED_TRACE(c.text);
        // The warning is checked at its source first, then in JSON and CSV below, which shows
        // whether a mismatch comes from the rule or from a format.
        EXPECT_EQ(FarMirrorWarning(result.m_mirrorProbe), c.warning);
        EXPECT_NE(FormatResultText(result).find(c.text), std::string::npos)
            << FormatResultText(result);
        const std::string json = FormatResultJson(result);
        EXPECT_NE(json.find(std::string("\"mirror_address_family\":") + c.family_json),
                  std::string::npos)
            << json;
        // A missing warning is a bare null in JSON and a present one a quoted string, so the
        // quotes have to be part of the expected value.
        const std::string warning =
            *c.warning != 0 ? "\"" + std::string(c.warning) + "\"" : std::string("null");
        EXPECT_NE(json.find("\"mirror_warning\":" + warning), std::string::npos) << json;
        const std::string csv = FormatResultCsv(result);
        // The column of a concurrent measurement follows, then the upload's,
        // empty for a mirror.
        EXPECT_NE(csv.find(",mirror_address_family,mirror_warning,concurrent,upload_mbit_s,"),
                  std::string::npos)
            << csv;
        // For the first row this looks for ",IPv6,,false,,,,," and a newline. The warning can be
        // searched for without quotes because its wording has a semicolon but no comma; a comma in
        // it would make the CSV writer quote the field.
        EXPECT_NE(csv.find(std::string(",") + AddressFamilyName(c.family) + "," + c.warning +
                           ",false,,,,,\n"),
                  std::string::npos)
            << csv;
    }
}

}  // namespace
