// SPDX-License-Identifier: Apache-2.0
// The real orlspeedtest-cli binary against a real HTTP server on 127.0.0.1,
// with mirror files that name only that server.
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CSpeedTestServer.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

extern char** environ;

using namespace ksxtest;

namespace {

using RunOutcome = ProgramRun;

RunOutcome RunCli(const std::vector<std::string>& args) {
    std::vector<std::string> full{KSX_CLI_PROGRAM};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(full);
}

// Parses the output with a real JSON parser and flattens the fields the
// tests read into "key=value" pairs (samples as "a,b,c,d,e", downloads as
// their endings, and each field of the downloads as "downloads.bytes=a,b,...").
std::map<std::string, std::string> ParseJson(const std::string& text) {
    std::string path = WriteTempFile("json", text);
    RunOutcome parsed =
        RunProgram({"python3", "-c",
                    "import json,sys\n"
                    "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                    "assert isinstance(d,dict)\n"
                    "for k,v in d.items():\n"
                    "  if isinstance(v,dict):\n"
                    "    for f,x in v.items(): print(k+'.'+f+'='+str(x))\n"
                    "  if isinstance(v,list):\n"
                    "    for f in sorted(set(f for x in v if isinstance(x,dict) for f in x)):\n"
                    "      print(k+'.'+f+'='+','.join(str(x[f]) for x in v))\n"
                    "    v=','.join(str(x['ended']) if isinstance(x,dict) else str(x) for x in v)\n"
                    "  print(k+'='+str(v))\n",
                    path});
    std::map<std::string, std::string> fields;
    if (parsed.m_nExit != 0)
        return fields;
    std::istringstream lines(parsed.m_strOut);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

class CliProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (!CanOpenIcmpSocket()) {
            GTEST_SKIP()
                << "no raw or datagram ICMP socket allowed here: the mirror probe cannot run";
        }
        ASSERT_TRUE(m_server.ok());
    }

    std::string MirrorFile(const std::string& strHost, const std::string& strPath,
                           const std::string& strFile) {
        return WriteTempFile("mirror", "<mirror type=\"http\" host=\"" + strHost + "\" path=\"" +
                                           strPath + "\" file=\"" + strFile + "\"/>");
    }
    std::string ServerMirror(const std::string& strPath, const std::string& strFile) {
        return MirrorFile(m_server.HttpHost(), strPath, strFile);
    }

    LoopbackServer m_server;
};

TEST_F(CliProgramTest, AFastDownloadGivesAResultAsJsonWithEveryField) {
    RunOutcome run = RunCli({"--json", "--mirrors", ServerMirror("/rate/200000000/", "4000000")});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    std::map<std::string, std::string> json = ParseJson(run.m_strOut);
    ASSERT_FALSE(json.empty()) << "not a JSON object: " << run.m_strOut;
    for (const char* key : {"average_kb_s", "bandwidth", "role", "role_name", "mirror", "samples",
                            "average_bytes_s", "average_bit_s", "average_mbit_s", "duration_s"})
        EXPECT_EQ(json.count(key), 1u) << key;
    EXPECT_EQ(json["schema_version"], "1");
    EXPECT_EQ(json["exit_code"], "0");
    EXPECT_EQ(std::stoll(json["average_bytes_s"]), std::stoll(json["average_kb_s"]) * 1024);
    EXPECT_EQ(std::stoll(json["average_bit_s"]), std::stoll(json["average_bytes_s"]) * 8);
    // A measurement of 280 samples at 20 ms, its probe and start-up included.
    EXPECT_GT(std::stod(json["duration_s"]), 5.0) << json["duration_s"];
    EXPECT_LT(std::stod(json["duration_s"]), 60.0) << json["duration_s"];
    ASSERT_EQ(json["timestamp"].size(), 20u) << json["timestamp"];
    EXPECT_EQ(json["timestamp"].substr(0, 2), "20");
    EXPECT_EQ(json["timestamp"].back(), 'Z');
    EXPECT_EQ(json["downloads"], "stopped,stopped,stopped,stopped,stopped");
    EXPECT_GT(std::stoi(json["average_kb_s"]), 0);
    EXPECT_EQ(json["mirror"], m_server.HttpUrl("/rate/200000000/4000000"));
    // A mirror is download only: no upload figure, and no error either.
    EXPECT_EQ(json["upload"], "None");
    // The mirror's probe: the echo's round trip on loopback, far below the
    // ranking figure's designed wait.
    EXPECT_EQ(json["mirror_host"], m_server.HttpHost());
    EXPECT_EQ(json["mirror_probe"], "ICMP echo");
    EXPECT_GE(std::stod(json["mirror_round_trip_ms"]), 0.0) << json["mirror_round_trip_ms"];
    EXPECT_LT(std::stod(json["mirror_round_trip_ms"]), 5.0) << json["mirror_round_trip_ms"];
    EXPECT_GE(std::stoi(json["mirror_rank_ms"]), 0) << json["mirror_rank_ms"];
    // Each controller posts 280; the evaluation then drops those taken before
    // the last controller's first sample, so a late start costs the others a few.
    std::istringstream counts(json["samples"]);
    int nLists = 0;
    for (std::string n; std::getline(counts, n, ','); ++nLists) {
        EXPECT_LE(std::stoi(n), 280) << json["samples"];
        EXPECT_GE(std::stoi(n), 200) << json["samples"];
    }
    EXPECT_EQ(nLists, 5) << json["samples"];
    EXPECT_FALSE(json["role_name"].empty());
    // The mirror's latency, idle and while the downloads ran, by the method
    // it answered its probe with.
    EXPECT_NE(run.m_strOut.find("\"latency\":{\"method\":\"ICMP echo\",\"idle\":{\"min_ms\":"),
              std::string::npos)
        << run.m_strOut;
    EXPECT_NE(run.m_strOut.find("\"sent\":20,\"received\":20},\"loaded\":{"), std::string::npos)
        << run.m_strOut;
    EXPECT_NE(run.m_strOut.find("\"bufferbloat_grade\":\""), std::string::npos) << run.m_strOut;
    // Standard output carries the object alone.
    EXPECT_EQ(run.m_strOut.find('\r'), std::string::npos);
    EXPECT_EQ(run.m_strOut.find("Measuring"), std::string::npos);
}

// Our own speed-test server, named by a server list of the kind other
// speed tests publish: the downloads fetch its random bytes, then the
// uploads post to it, and each phase can be left out.
TEST_F(CliProgramTest, AServerListMeasuresTheDownloadThenTheUpload) {
    ksxserver::ServerOptions options;
    std::string strError;
    options.m_listen.resize(1);
    ASSERT_TRUE(ksxserver::ParseListenAddress("127.0.0.1:0", &options.m_listen[0], &strError));
    options.m_bQuiet = true;
    ksxserver::CSpeedTestServer server(options, [](const std::string&) {});
    ASSERT_TRUE(server.Start(&strError)) << strError;
    const std::string strBase = "http://127.0.0.1:" + std::to_string(server.Bound()[0].m_nPort) + "/";
    const std::string strList = WriteTempFile(
        "servers.json", "[{\"name\":\"here\",\"server\":\"" + strBase +
                            "\",\"dlURL\":\"garbage.php\",\"ulURL\":\"empty.php\","
                            "\"pingURL\":\"empty.php\",\"getIpURL\":\"getIP.php\"}]");
    struct Case {
        const char* phase;  // the option that leaves one out, or null
        bool download;
        bool upload;
    } cases[] = {
        {nullptr, true, true},
        {"--no-upload", true, false},
        {"--no-download", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase != nullptr ? c.phase : "both");
        std::vector<std::string> args{"--json", "--servers", strList};
        if (c.phase != nullptr)
            args.push_back(c.phase);
        RunOutcome run = RunCli(args);
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        std::map<std::string, std::string> json = ParseJson(run.m_strOut);
        ASSERT_FALSE(json.empty()) << run.m_strOut;
        EXPECT_EQ(json["mirror"], strBase + "garbage.php?ckSize=100");
        if (c.download) {
            EXPECT_GT(std::stoll(json["average_kb_s"]), 0);
            EXPECT_EQ(json["downloads"], "stopped,stopped,stopped,stopped,stopped");
        } else {
            EXPECT_EQ(json["average_kb_s"], "None");
        }
        if (!c.upload) {
            EXPECT_EQ(json["upload"], "None");
            continue;
        }
        EXPECT_EQ(json["upload.url"], strBase + "empty.php");
        EXPECT_EQ(json["upload.delivered"], "5");
        EXPECT_GT(std::stoll(json["upload.average_kb_s"]), 0);
        EXPECT_GT(std::stoll(json["upload.bytes_acknowledged"]), 0);
    }
}

// A server that refuses every upload (larger than it takes) leaves the
// download's result standing, says why the upload has none, and ends with
// the partial result's status.
TEST_F(CliProgramTest, RefusedUploadsAreNamedAndLeaveTheDownloadStanding) {
    ksxserver::ServerOptions options;
    std::string strError;
    options.m_listen.resize(1);
    ASSERT_TRUE(ksxserver::ParseListenAddress("127.0.0.1:0", &options.m_listen[0], &strError));
    options.m_nMaxUploadBytes = 1 << 20;
    options.m_bQuiet = true;
    ksxserver::CSpeedTestServer server(options, [](const std::string&) {});
    ASSERT_TRUE(server.Start(&strError)) << strError;
    const std::string strMirrors = WriteTempFile(
        "mirror", "<server host=\"127.0.0.1:" + std::to_string(server.Bound()[0].m_nPort) +
                      "\" path=\"/backend/\" download=\"garbage.php\" upload=\"empty.php\"/>");
    RunOutcome run = RunCli({"--json", "--mirrors", strMirrors});
    EXPECT_EQ(run.m_nExit, 7) << run.m_strErr;
    std::map<std::string, std::string> json = ParseJson(run.m_strOut);
    EXPECT_EQ(json["exit_code"], "7");
    EXPECT_GT(std::stoll(json["average_kb_s"]), 0);
    EXPECT_EQ(json["upload"], "None");
    EXPECT_NE(run.m_strErr.find("orlspeedtest-cli: warning: the upload gave no result: no upload "
                                "delivered any data: "),
              std::string::npos)
        << run.m_strErr;
    // The server answers 413 and closes; a stream still sending when the
    // close arrives may see its pipe broken before it reads the answer.
    EXPECT_NE(run.m_strErr.find("the server refused the file (status 413)"), std::string::npos)
        << run.m_strErr;
}

// Each download fetches its small file again and again; what it received is
// every byte of every fetch, and no more than the server sent.
TEST_F(CliProgramTest, TheBytesReceivedAreWhatTheServerSentOverEveryFetch) {
    // 100 kB files at 200 KiB/s per connection: about a dozen fetches each.
    RunOutcome run = RunCli({"--json", "--mirrors", ServerMirror("/rate/100000/", "204800")});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    const long long nSent = m_server.BytesSent();
    std::map<std::string, std::string> json = ParseJson(run.m_strOut);
    ASSERT_EQ(json.count("bytes_received"), 1u) << run.m_strOut;
    const long long nTotal = std::stoll(json["bytes_received"]);
    long long nSum = 0;
    int nDownloads = 0;
    std::istringstream perDownload(json["downloads.bytes"]);
    for (std::string n; std::getline(perDownload, n, ','); ++nDownloads) {
        EXPECT_GT(std::stoll(n), 3 * 100000) << json["downloads.bytes"];
        nSum += std::stoll(n);
    }
    EXPECT_EQ(nDownloads, 5) << json["downloads.bytes"];
    EXPECT_EQ(nTotal, nSum);
    // What the server wrote last may still have been on its way when a
    // download stopped: a few kB per connection.
    EXPECT_LE(nTotal, nSent);
    EXPECT_GE(nTotal, nSent - 5 * 65536) << nSent;
    // At least the measured span's worth at the measured average.
    EXPECT_GE(static_cast<double>(nTotal), std::stod(json["average_bytes_s"]) * 5.0)
        << run.m_strOut;
}

TEST_F(CliProgramTest, AThrottledServerGivesAnAverageNearItsRate) {
    // Five connections at 200 KB/s each.
    RunOutcome run = RunCli({"--mirrors", ServerMirror("/rate/4000000/", "204800")});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    auto at = run.m_strOut.find("Average:");
    ASSERT_NE(at, std::string::npos) << run.m_strOut;
    // "Average:   8.06 Mbit/s (984 KB/s, ...)": decimal Mbit/s first.
    double dMbit = std::stod(run.m_strOut.substr(at + 8));
    auto paren = run.m_strOut.find('(', at);
    ASSERT_NE(paren, std::string::npos) << run.m_strOut;
    int nAvg = std::stoi(run.m_strOut.substr(paren + 1));
    EXPECT_NEAR(dMbit, nAvg * 8192 / 1e6, 0.006) << run.m_strOut;
    EXPECT_GT(nAvg, 850) << run.m_strOut;
    EXPECT_LT(nAvg, 1100) << run.m_strOut;
    // Neither stream is a terminal: no live line anywhere, the result alone.
    EXPECT_EQ(run.m_strOut.find("Measuring"), std::string::npos) << run.m_strOut;
    EXPECT_EQ(run.m_strErr.find("Measuring"), std::string::npos) << run.m_strErr;
    EXPECT_EQ(at, 0u) << run.m_strOut;
    EXPECT_NE(run.m_strOut.find("Mbit/s"), std::string::npos);
    EXPECT_NE(run.m_strOut.find("Mirror:    " + m_server.HttpUrl("/rate/4000000/204800") +
                                " (round trip "),
              std::string::npos)
        << run.m_strOut;
    EXPECT_NE(run.m_strOut.find(" ms, ICMP echo, IPv4)\n"), std::string::npos) << run.m_strOut;
    // About 5 x 200 KiB/s over the measurement, its start included.
    auto received = run.m_strOut.find("\nReceived:  ");
    ASSERT_NE(received, std::string::npos) << run.m_strOut;
    auto bytes = run.m_strOut.find(" MB (", received);
    ASSERT_NE(bytes, std::string::npos) << run.m_strOut;
    const long long nBytes = std::stoll(run.m_strOut.substr(bytes + 5));
    EXPECT_GT(nBytes, 5LL * nAvg * 1024) << run.m_strOut;
    EXPECT_LE(nBytes, m_server.BytesSent()) << run.m_strOut;
}

TEST_F(CliProgramTest, FailuresEndWithAMessageAndTheirExitCode) {
    struct Case {
        const char* name;
        std::string mirrorFile;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"404", ServerMirror("/missing/", "file"), 5,
         "no download delivered any data: the server refused the file (status 404)"},
        {"refused", MirrorFile("127.0.0.1:" + std::to_string(RefusingPort()), "/file/", "1000000"),
         5, "no download delivered any data: no connection to the mirror"},
        {"reset at once", ServerMirror("/reset/1000000/", "0"), 5,
         "no download delivered any data: the transfer broke off"},
        {"redirect elsewhere",
         ServerMirror("/redirect/302?http://localhost:" + std::to_string(m_server.httpPort()) +
                          "/file/",
                      "1000000"),
         5, "no download delivered any data: a redirect was refused (status 302)"},
        // A missing or empty list must not fall back to the built-in mirrors.
        {"missing file", UniquePath("absent.xml"), 3, "no mirror in this file"},
        {"empty file", WriteTempFile("empty", "<!-- none -->"), 3, "no mirror in this file"},
    };
    for (const Case& c : cases) {
        RunOutcome run = RunCli({"--json", "--mirrors", c.mirrorFile});
        EXPECT_EQ(run.m_nExit, c.exitCode) << c.name << ": " << run.m_strErr;
        EXPECT_NE(run.m_strErr.find(c.message), std::string::npos)
            << c.name << ": " << run.m_strErr;
        // A script that asked for JSON still gets an object.
        std::map<std::string, std::string> json = ParseJson(run.m_strOut);
        EXPECT_EQ(json["exit_code"], std::to_string(c.exitCode)) << c.name << ": " << run.m_strOut;
        EXPECT_NE(json["error"].find(c.message), std::string::npos) << c.name << ": " << run.m_strOut;
        EXPECT_EQ(json["schema_version"], "1") << c.name;
    }
}

// Too few descriptors (prlimit): the run ends promptly (the limit is many
// times the run's length; the engine once slept 60 s) with what ran out,
// not a folder of another account's, and leaves no temporary file.
TEST_F(CliProgramTest, TooFewDescriptorsEndTheRunWithEMFILENamed) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks (a virtual call's type check probes memory
    // through a pipe) need descriptors and fail first, reporting errors of
    // their own.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    const std::string cache = UniquePath("cache");
    ProgramRunOptions options;
    options.m_env = {"XDG_CACHE_HOME=" + cache};
    options.m_limit = std::chrono::seconds(45);
    RunOutcome run = RunProgram({"prlimit", "--nofile=16", KSX_CLI_PROGRAM, "-q", "--mirrors",
                                 ServerMirror("/file/", "4000000000")},
                                options);
    EXPECT_EQ(run.m_nSignal, 0) << "still running after 45 s";
    // How many downloads find a descriptor depends on what the process
    // holds at the time: none (6, could not go on) or a few (7, partial).
    EXPECT_TRUE(run.m_nExit == 6 || run.m_nExit == 7) << run.m_nExit << ": " << run.m_strErr;
    EXPECT_NE(run.m_strErr.find("Too many open files (EMFILE)"), std::string::npos)
        << run.m_strErr;
    EXPECT_EQ(run.m_strErr.find("must be the user's own"), std::string::npos) << run.m_strErr;
    const std::string folder = cache + "/orlspeedtest/SpeedTest";
    if (std::filesystem::is_directory(folder)) {
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "temporary files left in " << folder;
    }
}

TEST_F(CliProgramTest, CsvIsAHeaderAndOneLineOfValues) {
    RunOutcome run = RunCli({"--csv", "--mirrors", ServerMirror("/rate/200000000/", "4000000")});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    const std::string path = WriteTempFile("csv", run.m_strOut);
    // A real CSV reader: two rows of the same width, the mirror read back whole.
    RunOutcome parsed =
        RunProgram({"python3", "-c",
                    "import csv,sys\n"
                    "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline='')))\n"
                    "assert len(rows)==2 and len(rows[0])==len(rows[1]), rows\n"
                    "d=dict(zip(rows[0],rows[1]))\n"
                    "print(d['mirror']); print(d['delivered']); print(d['average_kb_s'])\n"
                    "print(int(d['bytes_received'])-sum(int(n) for n in d['bytes'].split()))\n"
                    "print(len(d['bytes'].split()))\n",
                    path});
    ASSERT_EQ(parsed.m_nExit, 0) << parsed.m_strErr << run.m_strOut;
    std::istringstream lines(parsed.m_strOut);
    std::string strMirror, strDelivered, strKb;
    std::getline(lines, strMirror);
    std::getline(lines, strDelivered);
    std::getline(lines, strKb);
    EXPECT_EQ(strMirror, m_server.HttpUrl("/rate/200000000/4000000"));
    EXPECT_EQ(strDelivered, "5");
    EXPECT_GT(std::stoi(strKb), 0);
    std::string strBytesLeft, strDownloads;
    std::getline(lines, strBytesLeft);
    std::getline(lines, strDownloads);
    EXPECT_EQ(strBytesLeft, "0") << "the total is the sum of the downloads: " << run.m_strOut;
    EXPECT_EQ(strDownloads, "5") << run.m_strOut;
}

// One download of five refused: the result still comes, but it is no
// result of five downloads, and the program says so and why.
TEST_F(CliProgramTest, ADownloadThatDidNotDeliverIsAWarningAndItsOwnExitCode) {
    RunOutcome run =
        RunCli({"--json", "--mirrors", ServerMirror("/first404/k" + std::to_string(getpid()) + "/4000000/", "2000000")});
    EXPECT_EQ(run.m_nExit, 7) << run.m_strErr;
    std::map<std::string, std::string> json = ParseJson(run.m_strOut);
    EXPECT_EQ(json["delivered"], "4") << run.m_strOut;
    EXPECT_NE(run.m_strErr.find("did not deliver: the server refused the file (status 404)"),
              std::string::npos)
        << run.m_strErr;
    EXPECT_NE(run.m_strErr.find("the result comes from 4 of 5 downloads"), std::string::npos)
        << run.m_strErr;
}

// -v prints the log lines on standard error; the application's, all of
// them written at level 4, show as INFO, not as thousands of errors.
TEST_F(CliProgramTest, VerboseShowsTheLogWithoutErrorLevels) {
    RunOutcome run =
        RunCli({"-qv", "--json", "--mirrors", ServerMirror("/rate/200000000/", "4000000")});
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    EXPECT_NE(run.m_strErr.find(" INFO "), std::string::npos) << run.m_strErr.substr(0, 2000);
    EXPECT_NE(run.m_strErr.find("CNetSpdMeasurer::DoMeasureThread: Fast Mirror : "),
              std::string::npos);
    const std::size_t nError = run.m_strErr.find(" ERROR ");
    EXPECT_EQ(nError, std::string::npos) << run.m_strErr.substr(nError < 40 ? 0 : nError - 40, 200);
    EXPECT_FALSE(ParseJson(run.m_strOut).empty()) << "standard output keeps the result alone";
}

// Two measurements at once: each downloads into files of its own and says
// that the line was shared; a measurement alone says it was not.
TEST_F(CliProgramTest, TwoMeasurementsAtOnceSayTheyShareTheLine) {
    const std::string strMirrors = ServerMirror("/rate/200000000/", "4000000");
    auto run = [&] { return RunCli({"--json", "--mirrors", strMirrors}); };
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    for (RunOutcome outcome : {first.get(), second.get()}) {
        EXPECT_EQ(outcome.m_nExit, 0) << outcome.m_strErr;
        std::map<std::string, std::string> json = ParseJson(outcome.m_strOut);
        EXPECT_EQ(json["concurrent"], "True") << outcome.m_strOut;
        EXPECT_EQ(json["delivered"], "5");
    }
    RunOutcome alone = run();
    EXPECT_EQ(alone.m_nExit, 0) << alone.m_strErr;
    EXPECT_EQ(ParseJson(alone.m_strOut)["concurrent"], "False") << alone.m_strOut;
}

// A mirror that answers the echo but refuses its HTTP port, beside a good
// one: whichever the probes rank first, every download delivers from the
// good one.
TEST_F(CliProgramTest, AMirrorWhoseHttpPortIsDeadGivesWayToTheNextOne) {
    const std::string strMirrors = WriteTempFile(
        "mirror", "<mirror type=\"http\" host=\"127.0.0.2:" + std::to_string(RefusingPort()) +
                      "\" path=\"/\" file=\"x\"/><mirror type=\"http\" host=\"" +
                      m_server.HttpHost() + "\" path=\"/rate/200000000/\" file=\"4000000\"/>");
    RunOutcome run = RunCli({"--json", "--mirrors", strMirrors});
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    std::map<std::string, std::string> json = ParseJson(run.m_strOut);
    EXPECT_EQ(json["delivered"], "5") << run.m_strOut;
    EXPECT_EQ(json["mirror_host"], m_server.HttpHost());
}

// Standard output into a file, standard error on a terminal: the live line
// is drawn on the terminal and erased at the end; --quiet draws none.
TEST_F(CliProgramTest, TheLiveLineGoesToATerminalOnlyAndIsErased) {
    const std::string strMirrors = ServerMirror("/rate/4000000/", "204800");
    for (bool bQuiet : {false, true}) {
        SCOPED_TRACE(bQuiet ? "--quiet" : "plain");
        int nMaster = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(nMaster, 0);
        ASSERT_EQ(grantpt(nMaster), 0);
        ASSERT_EQ(unlockpt(nMaster), 0);
        const std::string strSlave = ptsname(nMaster);
        // A narrow terminal: a line that wrapped would add a line at every
        // redraw.
        winsize narrow{};
        narrow.ws_col = 30;
        narrow.ws_row = 24;
        ASSERT_EQ(ioctl(nMaster, TIOCSWINSZ, &narrow), 0);
        const std::string strOut = UniquePath("out");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, strSlave.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addclose(&actions, nMaster);
        std::string strProgram = KSX_CLI_PROGRAM;
        std::vector<std::string> args{strProgram, "--mirrors", strMirrors};
        if (bQuiet)
            args.emplace_back("--quiet");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Read the terminal while the program runs: its buffer is small.
        std::string strTerminal;
        int status = 0;
        // Once it measures, the terminal grows to 60 columns; the program
        // hears of it by SIGWINCH, as the kernel tells a terminal's
        // foreground programs.
        std::size_t nResizedAt = std::string::npos;
        for (bool bEnded = false; !bEnded;) {
            pollfd pfd{nMaster, POLLIN, 0};
            if (poll(&pfd, 1, 100) > 0 && (pfd.revents & POLLIN) != 0) {
                char buf[4096];
                ssize_t n = read(nMaster, buf, sizeof buf);
                if (n > 0)
                    strTerminal.append(buf, static_cast<std::size_t>(n));
            }
            if (nResizedAt == std::string::npos &&
                strTerminal.find("\rMeasuring ") != std::string::npos) {
                winsize wide = narrow;
                wide.ws_col = 60;
                ASSERT_EQ(ioctl(nMaster, TIOCSWINSZ, &wide), 0);
                nResizedAt = strTerminal.size();
                kill(pid, SIGWINCH);
            }
            bEnded = waitpid(pid, &status, WNOHANG) == pid;
        }
        for (char buf[4096];;) {
            pollfd pfd{nMaster, POLLIN, 0};
            if (poll(&pfd, 1, 0) <= 0 || (pfd.revents & POLLIN) == 0)
                break;
            ssize_t n = read(nMaster, buf, sizeof buf);
            if (n <= 0)
                break;
            strTerminal.append(buf, static_cast<std::size_t>(n));
        }
        close(nMaster);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << strTerminal;
        const std::string strResult = ReadFile(strOut);
        EXPECT_EQ(strResult.rfind("Average:", 0), 0u) << strResult;
        EXPECT_EQ(strResult.find("Measuring"), std::string::npos) << strResult;
        if (bQuiet) {
            EXPECT_EQ(strTerminal, "");
        } else {
            EXPECT_NE(strTerminal.find("\rProbing mirrors "), std::string::npos) << strTerminal;
            EXPECT_NE(strTerminal.find("\rMeasuring "), std::string::npos) << strTerminal;
            // Every redraw within the terminal less a column, the erase to
            // its end aside: 29 columns, then 59 after the resize.
            ASSERT_NE(nResizedAt, std::string::npos) << strTerminal;
            auto widest = [](const std::string& strPart, std::size_t nLimit) {
                std::size_t nWidest = 0;
                std::istringstream draws(strPart);
                for (std::string draw; std::getline(draws, draw, '\r');) {
                    if (const std::size_t at = draw.find("\033[K"); at != std::string::npos)
                        draw.erase(at);
                    EXPECT_LE(draw.size(), nLimit) << draw;
                    EXPECT_EQ(draw.find('\n'), std::string::npos) << draw;
                    nWidest = std::max(nWidest, draw.size());
                }
                return nWidest;
            };
            widest(strTerminal.substr(0, nResizedAt), 29);
            EXPECT_GT(widest(strTerminal.substr(nResizedAt), 59), 29u)
                << "the wider terminal was taken";
            const std::string strErase = "\r\033[K";
            ASSERT_GE(strTerminal.size(), strErase.size());
            EXPECT_EQ(strTerminal.substr(strTerminal.size() - strErase.size()), strErase);
        }
    }
}

// A stop by signal or by a reader that closed standard output ends the run
// in order: the temporary files are gone and the status is 128 + the signal.
TEST_F(CliProgramTest, SignalsAndAClosedOutputStopTheRunInOrder) {
    namespace fs = std::filesystem;
    const std::string strMirrors = ServerMirror("/rate/100000000/", "500000");
    const std::string strCache = UniquePath("cache");
    const fs::path folder = fs::path(strCache) / "orlspeedtest" / "SpeedTest";
    struct Case {
        const char* name;
        int nSignal;  // 0: standard output closed
        int nExit;
    } cases[] = {{"SIGTERM", SIGTERM, 143}, {"SIGINT", SIGINT, 130}, {"closed output", 0, 141}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string strEnv = "XDG_CACHE_HOME=" + strCache;
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("XDG_CACHE_HOME=", 0) != 0)
                env.push_back(*e);
        env.push_back(strEnv.data());
        env.push_back(nullptr);
        std::string strProgram = KSX_CLI_PROGRAM;
        std::string strFlag = "--mirrors";
        std::string strJson = "--json";
        char* argv[] = {strProgram.data(), strJson.data(), strFlag.data(),
                        const_cast<char*>(strMirrors.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Standard output is a pipe, so it carries nothing before the result;
        // the downloads run once their first file exists.
        FILE* out = fdopen(fds[0], "r");
        const fs::path first = folder / ("QvSpdTestTmpFile0." + std::to_string(pid));
        for (int i = 0; i < 200 && !fs::exists(first); ++i)
            usleep(50 * 1000);
        ASSERT_TRUE(fs::exists(first));
        if (c.nSignal != 0)
            kill(pid, c.nSignal);
        else
            std::fclose(out);  // as `| head -1` does
        int status = 0;
        waitpid(pid, &status, 0);
        if (c.nSignal != 0) {
            // Even a stopped run answers --json with an object.
            std::string strOut;
            for (int ch = std::fgetc(out); ch != EOF; ch = std::fgetc(out))
                strOut += static_cast<char>(ch);
            std::fclose(out);
            EXPECT_EQ(ParseJson(strOut)["exit_code"], std::to_string(c.nExit)) << strOut;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.nExit);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder))
            left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// Loading the engine consults the configuration store under its lock; held
// by another program for ever, it must not keep a stopped run alive.
TEST_F(CliProgramTest, AStopEndsTheProgramEvenWhileTheStoresLockIsHeldElsewhere) {
    const char* pszLockDir = std::getenv("KSX_LOCK_DIR");
    ASSERT_NE(pszLockDir, nullptr);
    // The test's profile folder is a shared one, so the store's lock lies in
    // the machine-wide lock folder.
    const std::string strLock =
        std::string(pszLockDir) + "/ksx-mutex-{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}.lock";
    int nLock = open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nLock, 0);
    ASSERT_EQ(flock(nLock, LOCK_EX), 0);
    const std::string strMirrors = ServerMirror("/file/", "1000000");
    std::string strProgram = KSX_CLI_PROGRAM;
    std::string strFlag = "--mirrors";
    char* argv[] = {strProgram.data(), strFlag.data(), const_cast<char*>(strMirrors.c_str()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    usleep(1500 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    bool bEnded = false;
    for (int i = 0; i < 300 && !bEnded; ++i) {
        bEnded = waitpid(pid, &status, WNOHANG) == pid;
        if (!bEnded)
            usleep(100 * 1000);
    }
    if (!bEnded) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(nLock);
    ASSERT_TRUE(bEnded) << "still running 30 s after SIGINT";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

TEST_F(CliProgramTest, AMirrorThatDoesNotAnswerTheProbeFails) {
    // 127.0.0.2: the request itself arrives from 127.0.0.1 and is not taken
    // for an answer.
    std::string strMirrors =
        MirrorFile("127.0.0.2:" + std::to_string(m_server.httpPort()), "/file/", "1000000");
    RunOutcome run;
    KSX_RUN_IN_NETNS(NetNamespaceOptions{.ignoreEcho = true}, [&] {
        run = RunCli({"--mirrors", strMirrors});
    });
    EXPECT_EQ(run.m_nExit, 3) << run.m_strErr;
    EXPECT_NE(run.m_strErr.find("no mirror answered the probe"), std::string::npos) << run.m_strErr;
}

// --list probes the file's mirrors and prints them without measuring, in
// each of the three formats; read back by real JSON and CSV readers. A
// mirror whose port does not answer is marked, one the catalogue refuses is
// listed with the reason.
TEST_F(CliProgramTest, ListPrintsEachMirrorWithItsRoundTripInEveryFormat) {
    const std::string strClosed = "127.0.0.1:" + std::to_string(RefusingPort());
    const std::string strMirrors = WriteTempFile(
        "mirrors", "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                       "\" path=\"/file/\" file=\"1000\" country=\"BR\" city=\"São Paulo\"/>"
                       "<mirror type=\"http\" host=\"" + strClosed + "\" path=\"/pub/\" file=\"x\"/>"
                       "<mirror type=\"http\" host=\"bad host\" path=\"/\" file=\"x\"/>");
    // Each format as rows of host|url|probe|round trip|port|refused|place.
    const std::string strReader =
        "import csv,json,re,sys\n"
        "text=open(sys.argv[2],encoding='utf-8').read()\n"
        "def place(c,t): return ' '.join(x for x in (c,t) if x) or '-'\n"
        "port={True:'open',False:'closed',None:'','true':'open','false':'closed','':''}\n"
        "if sys.argv[1]=='json':\n"
        "  rows=json.loads(text)\n"
        "  assert isinstance(rows,list)\n"
        "  rows=[[r['host'],r['url'] or '',r['probe'],str(r['round_trip_ms']),port[r['port_open']],"
        "r['refused'] or '',place(r['country'],r['city']),r['address_family'] or '-'] for r in rows]\n"
        "elif sys.argv[1]=='csv':\n"
        "  rows=list(csv.reader(text.splitlines()))\n"
        "  assert rows[0]==['host','url','probe','round_trip_ms','rank_ms','country','city',"
        "'port','port_open','refused','address_family'], rows[0]\n"
        "  rows=[[r[0],r[1],r[2],r[3],port[r[8]],r[9],place(r[5],r[6]),r[10] or '-']"
        " for r in rows[1:]]\n"
        "else:\n"
        "  rows=[]\n"
        "  for line in text.splitlines():\n"
        "    m=re.fullmatch(r'(\\S.*?) {2,}(\\S.*?) {2,}(\\S+)(?: ms|   ) {2}(ICMP echo|TCP connect|"
        "no answer|not probed) +(IPv4|IPv6|-) +(?:port \\d+ (open|closed) +)?(.*)',line)\n"
        "    assert m, line\n"
        "    last=m.group(7)\n"
        "    refused=last[len('refused: '):] if last.startswith('refused: ') else ''\n"
        "    rows.append([m.group(1),'' if refused else last,m.group(4),m.group(3),"
        "m.group(6) or '',refused,m.group(2),m.group(5)])\n"
        "for r in rows: print('|'.join(r))\n";
    for (const char* pszFormat : {"text", "json", "csv"}) {
        SCOPED_TRACE(pszFormat);
        std::vector<std::string> args{"--list", "--mirrors", strMirrors};
        if (std::string(pszFormat) != "text")
            args.push_back(std::string("--") + pszFormat);
        RunOutcome run = RunCli(args);
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        RunOutcome parsed = RunProgram(
            {"python3", "-c", strReader, pszFormat, WriteTempFile("list", run.m_strOut)});
        ASSERT_EQ(parsed.m_nExit, 0) << parsed.m_strErr << run.m_strOut;
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(parsed.m_strOut);
        for (std::string row; std::getline(lines, row);) {
            std::vector<std::string> cells;
            std::istringstream fields(row);
            for (std::string cell; std::getline(fields, cell, '|');)
                cells.push_back(cell);
            cells.resize(8);
            rows.push_back(cells);
        }
        // Every mirror in the file's order.
        ASSERT_EQ(rows.size(), 3u) << run.m_strOut;
        const std::string urls[] = {m_server.HttpUrl("/file/1000"),
                                    "http://" + strClosed + "/pub/x"};
        const char* ports[] = {"open", "closed"};
        const char* places[] = {"BR São Paulo", "-"};
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::string>& cells = rows[static_cast<std::size_t>(i)];
            EXPECT_EQ(cells[1], urls[i]);
            EXPECT_EQ(cells[2], "ICMP echo");
            // A round trip on loopback: well below a millisecond (it may
            // round to 0 µs), not the probe's designed wait.
            EXPECT_GE(std::stod(cells[3]), 0.0) << cells[3];
            EXPECT_LT(std::stod(cells[3]), 5.0) << cells[3];
            EXPECT_NE(cells[3].find('.'), std::string::npos) << cells[3];
            EXPECT_EQ(cells[4], ports[i]) << "the download port, not the echo";
            EXPECT_EQ(cells[5], "");
            EXPECT_EQ(cells[6], places[i]);
            EXPECT_EQ(cells[7], "IPv4") << "the family the echo answered over";
        }
        EXPECT_EQ(rows[2][7], "-");
        EXPECT_EQ(rows[2][0], "bad host");
        EXPECT_EQ(rows[2][1], "");
        EXPECT_EQ(rows[2][2], "not probed");
        EXPECT_EQ(rows[2][5],
                  "host must be a host name or a bracketed IPv6 address, with an optional :port");
        // Nothing was measured: no download reached the server.
        EXPECT_EQ(m_server.BytesSent(), 0);
    }
}

// Where no mirror answers the echo, the list tells the TCP connect round
// trip of those whose port answers.
TEST_F(CliProgramTest, ListFallsBackToTcpConnectWhenNoMirrorAnswersTheEcho) {
    RunOutcome run;
    KSX_RUN_IN_NETNS(NetNamespaceOptions{.ignoreEcho = true}, [&] {
        // 127.0.0.2: a request to 127.0.0.1 would come back from there and
        // pass for an answer.
        LoopbackListener listener(16, "127.0.0.2");
        ASSERT_NE(listener.port(), 0);
        const std::string strMirrors =
            WriteTempFile("mirrors", "<mirror host=\"" + listener.Host() +
                                         "\" path=\"/\" file=\"f\"/>"
                                         "<mirror host=\"127.0.0.2:9\" path=\"/\" file=\"f\"/>");
        run = RunCli({"--list", "--json", "--mirrors", strMirrors});
    });
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    RunOutcome parsed = RunProgram(
        {"python3", "-c",
         "import json,sys\n"
         "for r in json.load(open(sys.argv[1])): print(r['probe'], r['round_trip_ms'])\n",
         WriteTempFile("list", run.m_strOut)});
    ASSERT_EQ(parsed.m_nExit, 0) << parsed.m_strErr << run.m_strOut;
    std::istringstream rows(parsed.m_strOut);
    std::string strConnect, strClosed;
    std::getline(rows, strConnect);
    std::getline(rows, strClosed);
    ASSERT_EQ(strConnect.rfind("TCP connect ", 0), 0u) << parsed.m_strOut;
    EXPECT_LT(std::stod(strConnect.substr(12)), 5.0) << strConnect;
    EXPECT_EQ(strClosed, "no answer None");
}

// A list that no mirror answers, or a file without mirrors, ends with 3 and
// says why; neither falls back to the built-in public mirrors.
TEST_F(CliProgramTest, ListWithoutAnAnsweringMirrorEndsWith3) {
    namespace fs = std::filesystem;
    const std::string strSilent =
        MirrorFile("127.0.0.2:" + std::to_string(m_server.httpPort()), "/file/", "1000000");
    RunOutcome silent;
    KSX_RUN_IN_NETNS(NetNamespaceOptions{.ignoreEcho = true}, [&] {
        silent = RunCli({"--list", "--mirrors", strSilent});
    });
    EXPECT_EQ(silent.m_nExit, 3) << silent.m_strErr;
    EXPECT_NE(silent.m_strErr.find("no mirror answered the probe"), std::string::npos)
        << silent.m_strErr;
    EXPECT_NE(silent.m_strOut.find("no answer"), std::string::npos) << silent.m_strOut;

    // A copy of the program without a mirror.xml beside it.
    const fs::path dir = UniquePath("nomirrorxml");
    fs::create_directories(dir);
    fs::copy_file(KSX_CLI_PROGRAM, dir / "orlspeedtest-cli");
    fs::copy_file(fs::path(KSX_CLI_PROGRAM).parent_path() / "libZuDaradUvori.so",
                  dir / "libZuDaradUvori.so");
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"missing file", {KSX_CLI_PROGRAM, "--list", "--mirrors", UniquePath("absent.xml")}},
        {"empty file",
         {KSX_CLI_PROGRAM, "--list", "--mirrors", WriteTempFile("empty", "<!-- none -->")}},
        {"no mirror.xml", {(dir / "orlspeedtest-cli").string(), "--list"}},
    };
    for (const Case& c : cases) {
        for (bool bJson : {false, true}) {
            std::vector<std::string> args = c.args;
            if (bJson)
                args.emplace_back("--json");
            RunOutcome run = RunProgram(args);
            EXPECT_EQ(run.m_nExit, 3) << c.name << ": " << run.m_strErr;
            EXPECT_NE(run.m_strErr.find(": no mirror in this file"), std::string::npos)
                << c.name << ": " << run.m_strErr;
            if (bJson) {
                EXPECT_EQ(ParseJson(run.m_strOut)["exit_code"], "3") << c.name << run.m_strOut;
            } else {
                EXPECT_EQ(run.m_strOut, "") << c.name;
            }
        }
    }
}

TEST_F(CliProgramTest, AMissingOrRefusedEngineFailsWithItsExitCode) {
    namespace fs = std::filesystem;
    fs::path built = fs::path(KSX_CLI_PROGRAM).parent_path();
    std::string strMirrors = ServerMirror("/file/", "1000000");
    for (bool bBroken : {false, true}) {
        // A copy of the program in a folder of its own, without the engine or
        // with a file in its place that is no library.
        fs::path dir = UniquePath(bBroken ? "brokenengine" : "noengine");
        fs::create_directories(dir);
        fs::copy_file(KSX_CLI_PROGRAM, dir / "orlspeedtest-cli");
        fs::copy_file(built / "libZuDaradUvori.so", dir / "libZuDaradUvori.so");
        if (bBroken) {
            std::ofstream((dir / "libKSXDownload.so").string(), std::ios::binary)
                << std::string(8192, 'x');
        }
        RunOutcome run = RunProgram({(dir / "orlspeedtest-cli").string(), "--mirrors", strMirrors});
        EXPECT_EQ(run.m_nExit, 4) << bBroken << ": " << run.m_strErr;
        EXPECT_NE(run.m_strErr.find("the download engine is missing or was refused"),
                  std::string::npos)
            << run.m_strErr;
    }
}

// Each result lands in the history, which --history prints and draws; the
// metrics of the same result go to the textfile collector's file; a history
// that cannot be written costs the measurement nothing.
TEST_F(CliProgramTest, ResultsAreKeptInTheHistoryAndGivenToMonitoring) {
    const std::string strMirrors = ServerMirror("/rate/200000000/", "4000000");
    const std::string strHistory = std::string(std::getenv("XDG_DATA_HOME")) + "/orlspeedtest/history.sqlite3";
    const std::string strMetrics = UniquePath("textfile") + ".prom";
    RunOutcome first = RunCli({"--json", "--metrics-file", strMetrics, "--mirrors", strMirrors});
    ASSERT_EQ(first.m_nExit, 0) << first.m_strErr;
    std::string metrics = ReadFile(strMetrics);
    EXPECT_NE(metrics.find("orlspeedtest_success{target=\"" + m_server.HttpHost() + "\"} 1\n"), std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("orlspeedtest_download_bytes_per_second{target=\"" + m_server.HttpHost() + "\"} "),
              std::string::npos)
        << metrics;
    RunOutcome lint = RunProgram({"sh", "-c", "promtool check metrics < \"$0\"", strMetrics});
    EXPECT_EQ(lint.m_nExit, 0) << lint.m_strOut << lint.m_strErr;

    RunOutcome unkept = RunCli({"--no-history", "--format", "openmetrics", "--mirrors", strMirrors});
    ASSERT_EQ(unkept.m_nExit, 0) << unkept.m_strErr;
    EXPECT_EQ(unkept.m_strOut.substr(unkept.m_strOut.size() - 6), "# EOF\n") << unkept.m_strOut;

    RunOutcome listed = RunCli({"--history", "--json"});
    ASSERT_EQ(listed.m_nExit, 0) << listed.m_strErr;
    RunOutcome parsed = RunProgram({"python3", "-c",
                                    "import json,sys\n"
                                    "rows=json.loads(sys.argv[1])\n"
                                    "print(len(rows), rows[0]['target'], rows[0]['source'], rows[0]['download_mbps']>0)\n",
                                    listed.m_strOut});
    EXPECT_EQ(parsed.m_nExit, 0) << listed.m_strOut << parsed.m_strErr;
    EXPECT_EQ(parsed.m_strOut, "1 http://" + m_server.HttpHost() + "/rate/200000000/4000000 cli True\n")
        << listed.m_strOut;
    RunOutcome csv = RunCli({"--history", "--csv", "--since", "2000-01-01", "--limit", "5"});
    EXPECT_EQ(std::count(csv.m_strOut.begin(), csv.m_strOut.end(), '\n'), 2) << csv.m_strOut;
    RunOutcome none = RunCli({"--history", "--since", "2999-01-01T00:00Z"});
    EXPECT_EQ(none.m_strOut, "no measurements in the history\n");
    for (const char* pExt : {".svg", ".png"}) {
        std::string strChart = UniquePath("chart") + pExt;
        RunOutcome chart = RunCli({"--history", "--history-plot", strChart});
        EXPECT_EQ(chart.m_nExit, 0) << chart.m_strErr;
        std::string picture = ReadFile(strChart);
        EXPECT_NE(picture.find(pExt == std::string(".svg") ? "<svg" : "PNG"), std::string::npos) << pExt;
    }

    // Planted as a link: refused, said, and the result stands.
    std::string strTarget = UniquePath("elsewhere");
    WriteFile(strTarget, "not a history");
    std::filesystem::remove(strHistory);
    std::filesystem::create_symlink(strTarget, strHistory);
    RunOutcome refused = RunCli({"--json", "--mirrors", strMirrors});
    EXPECT_EQ(refused.m_nExit, 0) << refused.m_strErr;
    EXPECT_NE(refused.m_strErr.find("not kept in the history: the history file is a symbolic link"),
              std::string::npos)
        << refused.m_strErr;
    EXPECT_EQ(ReadFile(strTarget), "not a history");
}

TEST(CliProgramUsage, HistoryOptionsAreCheckedBeforeAnythingRuns) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--history", "--since", "2026-13-01"}, {"--history", "--since", "yesterday"},
          {"--history", "--since", "2026-02-30"}, {"--since", "2026-01-01"}, {"--history", "--limit", "0"},
          {"--history", "--limit", "-3"}, {"--format", "xml"}, {"--json", "--format", "openmetrics"},
          {"--history", "--list"}}) {
        RunOutcome run = RunCli(args);
        EXPECT_EQ(run.m_nExit, 2) << args[0] << " " << args[1] << ": " << run.m_strErr;
        EXPECT_NE(run.m_strErr.find("usage: orlspeedtest-cli"), std::string::npos) << run.m_strErr;
    }
}

TEST(CliProgramUsage, HelpAndBadUsage) {
    RunOutcome help = RunCli({"--help"});
    EXPECT_EQ(help.m_nExit, 0);
    EXPECT_NE(help.m_strOut.find("usage: orlspeedtest-cli"), std::string::npos);
    EXPECT_NE(help.m_strOut.find("Exit status:"), std::string::npos);

    RunOutcome bad = RunCli({"--fast"});
    EXPECT_EQ(bad.m_nExit, 2);
    EXPECT_NE(bad.m_strErr.find("unknown option --fast"), std::string::npos) << bad.m_strErr;
    EXPECT_NE(bad.m_strErr.find("usage: orlspeedtest-cli"), std::string::npos) << bad.m_strErr;
    EXPECT_NE(bad.m_strErr.find("Try 'orlspeedtest-cli --help'"), std::string::npos);
    EXPECT_EQ(bad.m_strOut, "");

    RunOutcome version = RunCli({"--version"});
    EXPECT_EQ(version.m_nExit, 0);
    EXPECT_EQ(version.m_strOut, "orlspeedtest-cli " KSX_PROGRAM_VERSION "\n");
}

}  // namespace
