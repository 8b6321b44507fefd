// SPDX-License-Identifier: Apache-2.0
// The real orlspeedtest-probe: its output and exit codes on loopback, its
// TCP connect fallback in a namespace where ICMP is refused (the right to raw
// sockets taken from the program) or goes unanswered, and its command line.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

using namespace ksxtest;

namespace {

using RunOutcome = ProgramRun;

// Runs the probe from the calling thread, so that it starts in that thread's
// namespace and with that thread's rights.
RunOutcome RunProbe(const std::vector<std::string>& args) {
    std::vector<std::string> full{KSX_PROBE_PROGRAM};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(full);
}

// "HOST: 0.045 ms (METHOD...)": the round trip in milliseconds with three
// decimals; the value in microseconds, or -1 when the line is not of that form.
long long RoundTripUs(const std::string& line, const std::string& host, const std::string& method) {
    const std::regex form(R"(^(\S+): (\d+)\.(\d{3}) ms \((.*)\)$)");
    std::smatch m;
    if (!std::regex_match(line, m, form) || m[1] != host || m[4].str().rfind(method, 0) != 0)
        return -1;
    return std::stoll(m[2]) * 1000 + std::stoll(m[3]);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ProbeProgram, LoopbackAnswersTheEchoWithARoundTripInMilliseconds) {
    if (!CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    RunOutcome run = RunProbe({"127.0.0.1", "localhost"});
    ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
    const std::vector<std::string> lines = Lines(run.m_strOut);
    ASSERT_EQ(lines.size(), 2u) << run.m_strOut;
    // Far below the 18 ms the catalogue's figure waits: the first probe of
    // the program included.
    for (std::size_t i = 0; i < 2; ++i) {
        const long long nUs =
            RoundTripUs(lines[i], i == 0 ? "127.0.0.1" : "localhost", "ICMP echo");
        EXPECT_GE(nUs, 0) << lines[i];
        EXPECT_LT(nUs, 3000) << lines[i];
    }
    EXPECT_EQ(run.m_strErr, "");

    RunOutcome verbose = RunProbe({"-v", "127.0.0.1"});
    ASSERT_EQ(verbose.m_nExit, 0) << verbose.m_strErr;
    std::smatch m;
    const std::regex form(
        R"(127\.0\.0\.1: \d+\.\d{3} ms \(ICMP echo; ranking figure (\d+) ms\)\n)");
    ASSERT_TRUE(std::regex_match(verbose.m_strOut, m, form)) << verbose.m_strOut;
    EXPECT_GE(std::stoi(m[1]), 18) << "the catalogue's figure keeps its wait";
    EXPECT_NE(verbose.m_strErr.find("NetAddrProvider::DoPing nTime = "), std::string::npos)
        << verbose.m_strErr;
}

TEST(ProbeProgram, WithoutIcmpRightsItConnectsInstead) {
    RunOutcome byHost;
    RunOutcome byOption;
    RunOutcome closed;
    int nPort = 0;
    auto body = [&] {
        ASSERT_TRUE(DropRawSocketRight());
        LoopbackListener listener;
        nPort = listener.port();
        byHost = RunProbe({"-v", listener.Host()});
        byOption = RunProbe({"--port", std::to_string(nPort), "127.0.0.1"});
        closed = RunProbe({"127.0.0.1:" + std::to_string(RefusingPort()), listener.Host()});
    };
    KSX_RUN_IN_NETNS(NetNamespaceOptions{}, body);

    ASSERT_EQ(byHost.m_nExit, 0) << byHost.m_strOut << byHost.m_strErr;
    const std::string host = "127.0.0.1:" + std::to_string(nPort);
    EXPECT_GE(RoundTripUs(Lines(byHost.m_strOut).at(0), host,
                          "TCP connect to port " + std::to_string(nPort) + "; ranking figure 1 ms"),
              0)
        << byHost.m_strOut;
    EXPECT_NE(byHost.m_strErr.find("NetAddrProvider::DoPingCreate Socket Error"), std::string::npos)
        << byHost.m_strErr;
    EXPECT_NE(byHost.m_strErr.find("trying TCP connect to port " + std::to_string(nPort)),
              std::string::npos)
        << byHost.m_strErr;

    ASSERT_EQ(byOption.m_nExit, 0) << byOption.m_strOut << byOption.m_strErr;
    EXPECT_GE(RoundTripUs(Lines(byOption.m_strOut).at(0), "127.0.0.1", "TCP connect"), 0)
        << byOption.m_strOut;

    // One host without an answer makes the exit status 1; the others still
    // get their line, in the order given.
    EXPECT_EQ(closed.m_nExit, 1);
    const std::vector<std::string> lines = Lines(closed.m_strOut);
    ASSERT_EQ(lines.size(), 2u) << closed.m_strOut;
    EXPECT_EQ(lines[0], "127.0.0.1:" + std::to_string(RefusingPort()) + ": no answer");
    EXPECT_GE(RoundTripUs(lines[1], host, "TCP connect"), 0) << lines[1];
}

TEST(ProbeProgram, AnUnansweredEchoFallsBackToPort80) {
    if (!CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    RunOutcome run;
    auto body = [&] { run = RunProbe({"127.0.0.2"}); };
    // Echo ignored, nothing on port 80 in the namespace: no answer either way.
    KSX_RUN_IN_NETNS(NetNamespaceOptions{.ignoreEcho = true}, body);
    EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
    EXPECT_EQ(run.m_strOut, "127.0.0.2: no answer\n");
}

TEST(ProbeProgram, TheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int nExit;
        const char* out;  // a part of standard output, or nullptr
        const char* err;  // a part of standard error, or nullptr
    } cases[] = {
        {{"--help"}, 0, "usage: orlspeedtest-probe [-v] [-p PORT] HOST[:PORT]...", nullptr},
        {{"--version"}, 0, "orlspeedtest-probe " KSX_PROGRAM_VERSION "\n", nullptr},
        {{}, 2, nullptr, "orlspeedtest-probe: needs at least one host\n"},
        {{"--fast", "127.0.0.1"}, 2, nullptr, "orlspeedtest-probe: unknown option --fast\n"},
        {{"-p"}, 2, nullptr, "-p needs a port number"},
        {{"-p", "0", "127.0.0.1"}, 2, nullptr, "from 1 to 65535, not 0"},
        {{"--port=http", "127.0.0.1"}, 2, nullptr, "from 1 to 65535, not http"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        RunOutcome run = RunProbe(c.args);
        EXPECT_EQ(run.m_nExit, c.nExit) << what << run.m_strErr;
        if (c.out != nullptr) {
            EXPECT_NE(run.m_strOut.find(c.out), std::string::npos) << what << run.m_strOut;
        }
        if (c.err != nullptr) {
            EXPECT_NE(run.m_strErr.find(c.err), std::string::npos) << what << run.m_strErr;
        }
        if (c.nExit == 2) {
            EXPECT_EQ(run.m_strOut, "") << what;
            EXPECT_NE(run.m_strErr.find("usage: orlspeedtest-probe"), std::string::npos) << what;
            EXPECT_NE(run.m_strErr.find("Try 'orlspeedtest-probe --help' for more information."),
                      std::string::npos)
                << what;
        }
    }
}

}  // namespace
