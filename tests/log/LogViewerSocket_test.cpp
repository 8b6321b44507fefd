// SPDX-License-Identifier: Apache-2.0
// The viewer socket as another local account meets it: its datagrams are
// not shown, and no sender's text drives the viewer's terminal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "LogChild.h"
#include "ViewerDatagram.h"
#include "log/LogChannelNames.h"
#include "platform/LogViewer.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/ProgramRun.h"

namespace {

using ksxlogview::DatagramLine;
using ksxlogview::EscapeControls;

TEST(ViewerDatagram, ControlCharactersAreWrittenAsEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
        {"tab\tstays", "tab\tstays"},
        {"a\nforged line", "a\\x0aforged line"},
        {"back\\x1b", "back\\\\x1b"},  // a written escape cannot pass for a real one
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "2J", "\\x9b2J"},    // C1 CSI as UTF-8
        {"\x9b" "2J", "\\x9b2J"},        // C1 CSI as a lone byte
        {"\xe7\xbd\x91\xe9\x80\x9f", "\xe7\xbd\x91\xe9\x80\x9f"},
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate is no UTF-8
        {"cut \xe7\xbd", "cut \\xe7\\xbd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

TEST(ViewerDatagram, ADatagramIsOneLineUpToItsTerminator) {
    const std::string sent("line\r\n\0after", 12);
    EXPECT_EQ(DatagramLine(sent.data(), sent.size()), "line");
    EXPECT_EQ(DatagramLine("", 0), "");
    EXPECT_EQ(DatagramLine("a\r\nb\r\n", 6), "a\\x0d\\x0ab");
}

TEST(ViewerDatagram, OnlyTheViewersOwnAndRootsAreShown) {
    struct Case {
        long sender;
        unsigned viewer;
        bool anyUser, shown;
    } cases[] = {
        {1000, 1000, false, true}, {0, 1000, false, true},   {1001, 1000, false, false},
        {-1, 1000, false, false},  {1001, 1000, true, true}, {-1, 1000, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ksxlogview::ShowDatagramOf(c.sender, c.viewer, c.anyUser), c.shown)
            << c.sender << " to " << c.viewer << (c.anyUser ? " any" : "");
    }
}

// The viewer program between two accounts: as root the second account is a
// bare uid that setpriv gives a sender (a few lines of python).
class ViewerProgram : public testing::Test {
protected:
    void SetUp() override {
        m_channel = "vt" + std::to_string(getpid());
        m_names = ksx_core_log::log_channel_names_for(m_channel.c_str());
    }

    logtest::ChildRun View(bool anyUser) {
        const std::string viewer =
            ksx::WideToNarrow(ksx::GetExecutableDir()) + "orlspeedtest-logview";
        // Every datagram that is shown counts: with --any-user the other
        // account's too, and the viewer must still be there for the last.
        std::vector<std::string> args = {"--socket", "--channel", m_channel, "--count",
                                         anyUser ? "3" : "2", "--seconds", "30"};
        if (anyUser)
            args.push_back("--any-user");
        logtest::CChild view(viewer, args, {});
        int own = -1;
        for (int i = 0; i < 1000 && own < 0; ++i) {
            own = ksx::FindLogViewer(m_names.viewerClass);
            if (own < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(own, 0) << "the viewer never listened";
        if (geteuid() == 0) {
            const std::string name = std::string(m_names.viewerClass) + ".0";
            ksxtest::ProgramRun sent = ksxtest::RunProgram(
                {"/usr/bin/setpriv", "--reuid=12345", "--regid=12345", "--clear-groups",
                 "/usr/bin/python3", "-c",
                 "import socket, sys\n"
                 "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                 "s.connect(b'\\0' + sys.argv[1].encode())\n"
                 "s.send(b'FOREIGN \\x1b]0;owned\\x07')\n",
                 name});
            EXPECT_EQ(sent.m_nExit, 0) << sent.m_strErr;
        }
        bool gone = false;
        const std::string evil = "own \x1b]0;title\x07\r\n";
        EXPECT_TRUE(ksx::SendToLogViewer(own, evil.data(), evil.size(), 1000, &gone));
        EXPECT_TRUE(ksx::SendToLogViewer(own, "second", 6, 1000, &gone));
        ksx::CloseLogViewer(own);
        return view.Wait();
    }

    std::string m_channel;
    ksx_core_log::log_channel_names m_names{};
};

TEST_F(ViewerProgram, AnotherAccountsDatagramsAreDroppedAndNothingReachesTheTerminalRaw) {
    logtest::ChildRun shown = View(false);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "own \\x1b]0;title\\x07\nsecond\n");
    if (geteuid() == 0) {
        EXPECT_NE(shown.err.find("not showing datagrams of uid 12345"), std::string::npos)
            << shown.err;
    }
}

TEST_F(ViewerProgram, AnyUserShowsEveryAccountStillEscaped) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a second account";
    logtest::ChildRun shown = View(true);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "FOREIGN \\x1b]0;owned\\x07\nown \\x1b]0;title\\x07\nsecond\n");
}

}  // namespace
