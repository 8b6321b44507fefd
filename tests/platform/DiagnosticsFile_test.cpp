// SPDX-License-Identifier: Apache-2.0
#include "platform/DiagnosticsFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Checks that diagnostic text is appended only to regular files, and that the right folder is
// chosen for it. The choice is tested twice: as a plain function of three flags, and then through
// the real process, whose standard input, current folder and environment are changed to match.
// Those settings belong to the whole process, so the last test saves them first and puts them back
// at the end.
TEST(DiagnosticsFile, AppendsLinesAndNeverFollowsAPlantedLink) {
    const std::string dir = ksxtest::UniquePath("diag");
    fs::create_directories(dir);
    const std::string path = dir + "/failreason.txt";
    EXPECT_TRUE(ksx::AppendToFile(path, "one\r\n"));
    EXPECT_TRUE(ksx::AppendToFile(path, "two\r\n"));
    EXPECT_EQ(ksxtest::ReadFile(path), "one\r\ntwo\r\n");

    // A link in its place, to a file the user cares about, is left alone.
    const std::string victim = dir + "/victim";
    ksxtest::WriteFile(victim, "keep");
    const std::string linked = dir + "/linked.txt";
    fs::create_symlink(victim, linked);
    EXPECT_FALSE(ksx::AppendToFile(linked, "x\r\n"));
    EXPECT_EQ(ksxtest::ReadFile(victim), "keep");

    // A pipe is neither waited on nor written.
    const std::string pipe = dir + "/pipe.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ksx::AppendToFile(pipe, "x\r\n"));
    EXPECT_FALSE(ksx::AppendToFile(dir + "/missing/folder.txt", "x"));
}

TEST(DiagnosticsFile, OnlyAStartFromATerminalOutsideTheHomeWritesWhereItStarted) {
    using ksx::DiagnosticsPlace;
    // The current folder is chosen only when all three conditions meet: a terminal, not the home,
    // and writable. Each of the other rows breaks at least one of them.
    struct Case {
        bool bTerminal, bHome, bWritable;
        DiagnosticsPlace place;
    };
    for (const Case& c : {
             Case{true, false, true, DiagnosticsPlace::kCurrentFolder},
             Case{true, true, true, DiagnosticsPlace::kStateFolder},    // a terminal in ~
             Case{false, false, true, DiagnosticsPlace::kStateFolder},  // the desktop's start
             Case{false, true, true, DiagnosticsPlace::kStateFolder},   // a menu: cwd is ~
             Case{true, false, false, DiagnosticsPlace::kStateFolder},  // cannot write here
         }) {
        EXPECT_EQ(ksx::ChooseDiagnosticsPlace(c.bTerminal, c.bHome, c.bWritable), c.place)
            << c.bTerminal << c.bHome << c.bWritable;
    }
}

// This process as the desktop starts it (no terminal) and as a shell does
// (a real terminal on standard input), in its home and elsewhere.
TEST(DiagnosticsFile, TheCurrentFolderOrTheStateFolder) {
    const fs::path old = fs::current_path();
    const std::string home = ksxtest::UniquePath("home");
    const std::string elsewhere = ksxtest::UniquePath("cwd");
    const std::string state = ksxtest::UniquePath("state");
    fs::create_directories(home);
    fs::create_directories(elsewhere);
    const char* pszOldHome = std::getenv("HOME");
    const std::string oldHome = pszOldHome != nullptr ? pszOldHome : "";
    const char* pszOldState = std::getenv("XDG_STATE_HOME");
    const std::string oldState = pszOldState != nullptr ? pszOldState : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    // The full path expected whenever the state folder is chosen. In the other case the bare file
    // name is returned, relative to the current folder.
    const std::string inState = state + "/orlspeedtest/failreason.txt";

    // Keeps the original standard input, since every dup2 below replaces it.
    const int savedIn = dup(STDIN_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    // A pseudo-terminal gives a descriptor that isatty accepts even when the test runs without a
    // terminal. O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal side can be opened only after grantpt and unlockpt, so these calls must come in
    // this order.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // A terminal on output or error also counts as a start from a terminal. The cases without one
    // can therefore be checked only when neither stream is a terminal.
    const bool outputIsTerminal = isatty(STDOUT_FILENO) != 0 || isatty(STDERR_FILENO) != 0;
    struct Case {
        int stdinFd;
        const std::string* cwd;
        std::string expected;
    };
    std::vector<Case> cases = {{terminal, &elsewhere, "failreason.txt"},
                               {terminal, &home, inState}};
    if (!outputIsTerminal) {  // run by ctest: nothing of it is a terminal
        cases.push_back({null, &elsewhere, inState});
        cases.push_back({null, &home, inState});
    }
    for (const Case& c : cases) {
        ASSERT_EQ(dup2(c.stdinFd, STDIN_FILENO), STDIN_FILENO);
        fs::current_path(*c.cwd);
        EXPECT_EQ(ksx::DiagnosticsFilePath("failreason.txt"), c.expected)
            << (c.stdinFd == terminal ? "terminal in " : "no terminal in ") << *c.cwd;
    }
    // The folder was made by the DiagnosticsFilePath calls above, and only its owner may enter it.
    EXPECT_EQ(fs::status(state + "/orlspeedtest").permissions() & fs::perms::all,
              fs::perms::owner_all);
    if (geteuid() != 0) {  // root writes anywhere
        // The last case in the loop may have left /dev/null on standard input, so the terminal is
        // put back. The missing write permission is then the only reason to leave the current
        // folder.
        ASSERT_EQ(dup2(terminal, STDIN_FILENO), STDIN_FILENO);
        fs::current_path(elsewhere);
        fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(ksx::DiagnosticsFilePath("failreason.txt"), inState);
        // Gives the folder its write permission back, so that it can be used and cleaned up
        // normally.
        fs::permissions(elsewhere, fs::perms::owner_all);
    }
    // Standard input is restored before savedIn is closed. In the other order the copy would be
    // gone.
    dup2(savedIn, STDIN_FILENO);
    for (int fd : {savedIn, null, master, terminal})
        close(fd);
    fs::current_path(old);
    setenv("HOME", oldHome.c_str(), 1);
    setenv("XDG_STATE_HOME", oldState.c_str(), 1);
}

}  // namespace
