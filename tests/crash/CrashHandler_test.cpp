// SPDX-License-Identifier: Apache-2.0
// Real crashes in a child process, handed to the real bug-report tool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

#include "CrashChildRun.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

namespace {

using crashtest::ChildThreadId;
using crashtest::ReportField;
using crashtest::RunChild;

// Starts the crash child in a chosen scenario and judges the crash handling from outside, by exit
// status, output and the report files left behind. CrashRoad puts seven ways of crashing through
// the same checks; the tests after it each take up one matter, such as file permissions, waiting
// for the tool or two crashes at once. Several run a copy of the child in a folder of its own,
// because the tool is looked for beside the executable: there it can be absent, real or a shell
// script. Each run has a fresh state folder, so the reports counted belong to that run.
constexpr int kCrashStatus = 52;

// The cause must be the beginning of the report's Cause field, while the message may stand
// anywhere in its Message field.
struct CrashCase {
    const char* scenario;
    const char* cause;
    const char* message;  // part of the report's message, or null
};

// GoogleTest finds this by the parameter's type and shows the scenario name in its output, not the
// raw bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.scenario;
}

class CrashRoad : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashRoad, OneReportAboutTheCrashingThreadThenStatus52) {
    const CrashCase& c = GetParam();
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {c.scenario});
    // Has to come before the status check: for a child ended by a signal, nStatus holds the signal
    // number and not an exit status.
    ASSERT_TRUE(run.bExited) << "ended by signal " << run.nStatus << "\n" << run.strErr;
    EXPECT_EQ(run.nStatus, kCrashStatus) << run.strErr;
    ASSERT_EQ(run.reports.size(), 1u) << run.strOut << run.strErr;
    const std::string& report = run.reports[0];
    // The child prints this id from the thread that is about to fail. Comparing it with the report
    // shows that the report is about that thread, also where it is not the main one.
    std::string tid = ChildThreadId(run.strOut);
    ASSERT_FALSE(tid.empty());
    EXPECT_EQ(ReportField(report, "Thread"), tid);
    EXPECT_EQ(ReportField(report, "Kind"), "1 (unhandled)");
    EXPECT_EQ(ReportField(report, "Report on thread"), "1");
    // rfind with position 0 can only match at the very start, so this asks whether the field
    // begins with the cause; SIGSEGV therefore passes whatever explanation follows it.
    EXPECT_EQ(ReportField(report, "Cause").rfind(c.cause, 0), 0u) << report;
    EXPECT_EQ(ReportField(report, "Program"), "OrlSpeedTest.exe");
    EXPECT_EQ(ReportField(report, "Version"), "2.0.474");
    EXPECT_EQ(ReportField(report, "Command line"), "crash-child --test");
    // Without a second argument the child passes the address -1 as its reporting address, and the
    // report words that as the executable itself.
    EXPECT_EQ(ReportField(report, "Reporting module"), "(the executable)");
    if (c.message != nullptr) {
        EXPECT_NE(ReportField(report, "Message").find(c.message), std::string::npos) << report;
    }
    // The chain starts at the crash, inside the child.
    EXPECT_NE(report.find("\n  #0 "), std::string::npos) << report;
    EXPECT_NE(report.find("ksx-crash-child"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Crash, CrashRoad,
    testing::Values(CrashCase{"segv-main", "SIGSEGV", nullptr},
                    CrashCase{"segv-thread", "SIGSEGV", nullptr},
                    CrashCase{"overflow-thread", "SIGSEGV", nullptr},
                    CrashCase{"overflow-main", "SIGSEGV", nullptr},
                    CrashCase{"terminate", "std::terminate",
                              "std::runtime_error: the mirror list ran dry"},
                    CrashCase{"purecall", "pure virtual function call", "Purecall handled."},
                    CrashCase{"invalid-parameter", "invalid parameter",
                              "expr: pBuffer != nullptr | func: CopyName | file:  | line: 42"}),
    [](const testing::TestParamInfo<CrashCase>& param) {
        // GoogleTest does not allow hyphens in test names, so segv-main becomes segv_main.
        std::string name = param.param.scenario;
        for (char& ch : name)
            ch = ch == '-' ? '_' : ch;
        return name;
    });

TEST(CrashHandler, ReportNamesTheFaultAndTheCrashingFunction) {
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"segv-main"});
    ASSERT_EQ(run.reports.size(), 1u);
    const std::string& report = run.reports[0];
    EXPECT_EQ(ReportField(report, "Signal"), "SIGSEGV, SEGV_MAPERR (address not mapped)");
    // The child writes to address 8, which is not mapped; the report prints it padded to sixteen
    // hex digits.
    EXPECT_EQ(ReportField(report, "Fault address"), "0x0000000000000008");
    EXPECT_EQ(ReportField(report, "Resumable"), "no");
    // The frame is always there as module and offset; its name and line
    // only where the build kept a symbol table and line tables.
    EXPECT_NE(report.find("ksx-crash-child+0x"), std::string::npos) << report;
    crashtest::DebugFacts facts = crashtest::ReadDebugFacts(crashtest::ChildPath());
    if (facts.bSymbols) {
        EXPECT_NE(report.find("WriteToNull"), std::string::npos) << report;
    }
    if (facts.bLines) {
        EXPECT_NE(report.find("CrashChild.cpp:"), std::string::npos) << report;
    }

    struct stat st {};
    ASSERT_EQ(stat(run.reportPaths[0].c_str(), &st), 0);
    // The mask drops the file type bits. The report may be read and written by its owner alone,
    // and its folder below may be entered only by the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(std::filesystem::path(run.reportPaths[0]).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashHandler, StackOverflowReportShowsTheRecursionAndTheThreadsStart) {
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"overflow-thread"});
    ASSERT_EQ(run.reports.size(), 1u);
    const std::string& report = run.reports[0];
    // The repeated frames are folded whether or not they have names.
    std::size_t folded = report.find(" times, to #");
    ASSERT_NE(folded, std::string::npos) << report;
    if (crashtest::ReadDebugFacts(crashtest::ChildPath()).bSymbols) {
        // Given a position, rfind searches backwards from it, so the name must stand at or before
        // the folding note; a mention further down would not count.
        EXPECT_NE(report.rfind("Recurse(int)", folded), std::string::npos) << report;
        // The outer end of the chain: the layer's thread start.
        EXPECT_NE(report.find("ThreadMain"), std::string::npos) << report;
    }
}

TEST(CrashHandler, WithoutTheToolBesideTheExecutableNoReportAndStatus52) {
    std::string dir = ksxtest::UniquePath("lonely");
    std::filesystem::create_directories(dir);
    std::string copy = dir + "/ksx-crash-child";
    std::filesystem::copy_file(crashtest::ChildPath(), copy);
    crashtest::ChildResult run = RunChild(copy, {"segv-main"});
    ASSERT_TRUE(run.bExited);
    // The exit status must be the same as with a report, so a tool that cannot be started does not
    // change how the process ends.
    EXPECT_EQ(run.nStatus, kCrashStatus);
    EXPECT_TRUE(run.reports.empty());
}

// What a package ships: the program stripped of its symbols and lines. The
// report still names the fault and every frame by module and offset, which
// is what a debug-symbol package resolves later.
TEST(CrashHandler, AStrippedProgramStillGetsAReportOfModulesAndOffsets) {
    std::string dir = ksxtest::UniquePath("stripped");
    std::filesystem::create_directories(dir);
    std::string copy = dir + "/ksx-crash-child";
    std::filesystem::copy_file(crashtest::ChildPath(), copy);
    std::string here = std::filesystem::path(crashtest::ChildPath()).parent_path();
    for (const char* pName : {"PelmarBugRpt", "libKSXDownload.so"})
        std::filesystem::copy_file(here + "/" + pName, dir + "/" + pName);
    // Only the copy is stripped; the built child keeps its symbols for the other tests.
    ksxtest::ProgramRun strip = ksxtest::RunProgram({"strip", "--strip-all", copy});
    ASSERT_EQ(strip.m_nExit, 0) << strip.m_strErr;
    // Makes sure the strip took effect, as otherwise the checks below would say nothing about a
    // program without symbols.
    ASSERT_FALSE(crashtest::ReadDebugFacts(copy).bSymbols);

    crashtest::ChildResult run = RunChild(copy, {"segv-main"});
    ASSERT_TRUE(run.bExited) << run.strErr;
    EXPECT_EQ(run.nStatus, kCrashStatus);
    ASSERT_EQ(run.reports.size(), 1u) << run.strErr;
    const std::string& report = run.reports[0];
    EXPECT_EQ(ReportField(report, "Signal"), "SIGSEGV, SEGV_MAPERR (address not mapped)");
    EXPECT_NE(report.find("\n  #0 "), std::string::npos) << report;
    EXPECT_NE(report.find("ksx-crash-child+0x"), std::string::npos) << report;
}

// A copy of the child beside a stand-in for the tool.
std::string ChildBesideTool(const std::string& toolScript) {
    std::string dir = ksxtest::UniquePath("standin");
    std::filesystem::create_directories(dir);
    std::string copy = dir + "/ksx-crash-child";
    std::filesystem::copy_file(crashtest::ChildPath(), copy);
    std::string tool = dir + "/PelmarBugRpt";
    ksxtest::WriteFile(tool, toolScript);
    // The script must be executable to be started in the tool's place; owner_all gives the owner
    // read, write and execute.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    return copy;
}

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
double SecondsOf(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CrashHandler, AToolThatHangsIsWaitedForOnlyUpToTheLimit) {
    std::string pidFile = ksxtest::UniquePath("tool-pid");
    // exec replaces the shell with sleep under the same process id, so the id written to the file
    // is that of the process still running later. Its 20 seconds lie well beyond the limit of 1000
    // ms set below.
    std::string child = ChildBesideTool("#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 20\n");
    crashtest::ChildResult run = RunChild(child, {"segv-main"}, {"KSX_CRASH_TOOL_WAIT_MS=1000"});
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nStatus, kCrashStatus);
    // The crashed process ended while its tool still ran.
    pid_t tool = static_cast<pid_t>(std::stol(ksxtest::ReadFile(pidFile)));
    // Signal 0 delivers nothing and only asks whether the process exists. Success means the tool
    // outlived the child, so the wait ended at the limit and not because the tool did.
    EXPECT_EQ(kill(tool, 0), 0);
    kill(tool, SIGKILL);
}

TEST(CrashHandler, AToolThatEndsWithoutItsByteEndsTheWait) {
    std::string child = ChildBesideTool("#!/bin/sh\nexit 1\n");
    crashtest::ChildResult run;
    // The time covers the whole run of the child, from its start to the collected result, not the
    // wait for the tool alone.
    double seconds = SecondsOf([&] { run = RunChild(child, {"segv-main"}); });
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nStatus, kCrashStatus);
    // Far below the built-in 60 s limit.
    EXPECT_LT(seconds, 30.0);
}

TEST(CrashHandler, FaultInsideTheHandlingEndsAtOnceWithStatus52) {
    // The pre-report filter of this child crashes itself.
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"nested"});
    // The filter reads the same unmapped address while the first fault is being handled. An exit,
    // and not a signal, shows that the second fault is caught as well.
    ASSERT_TRUE(run.bExited) << "ended by signal " << run.nStatus;
    EXPECT_EQ(run.nStatus, kCrashStatus);
    EXPECT_TRUE(run.reports.empty());
}

// Both threads of the child spin until the other has arrived and only then write to the unmapped
// address, so their faults fall close together.
TEST(CrashHandler, TwoThreadsCrashingTogetherGiveOneReport) {
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"two-threads"});
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nStatus, kCrashStatus);
    EXPECT_EQ(run.reports.size(), 1u);
}

TEST(CrashHandler, PreHandlerAsksForAReportOfKindZeroOrTheEndAtOnce) {
    // -1: a report of kind 0, then the process ends the way the signal
    // would, as the system ends a process whose filter says "handled".
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"pre-handler-report"});
    // The child raises SIGABRT here. As bExited is false, the next line compares nStatus with a
    // signal number.
    EXPECT_FALSE(run.bExited);
    EXPECT_EQ(run.nStatus, SIGABRT);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(ReportField(run.reports[0], "Kind"), "0 (pre-handler)");
    EXPECT_EQ(ReportField(run.reports[0], "Resumable"), "yes");
    EXPECT_EQ(ReportField(run.reports[0], "Thread"), ChildThreadId(run.strOut));

    // 1: the end at once, without a report.
    run = RunChild(crashtest::ChildPath(), {"pre-handler-end"});
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nStatus, kCrashStatus);
    EXPECT_TRUE(run.reports.empty());
}

TEST(CrashHandler, NormalExitStartsNoTool) {
    std::string marker = ksxtest::UniquePath("tool-started");
    std::string child = ChildBesideTool("#!/bin/sh\ntouch " + marker + "\n");
    crashtest::ChildResult run = RunChild(child, {"exit"});
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nStatus, 0);
    // Must be checked before the second run, which uses the same child and creates this marker.
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The stand-in does start on a crash, so its silence above means something.
    run = RunChild(child, {"segv-main"});
    EXPECT_EQ(run.nStatus, kCrashStatus);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(CrashHandler, WithoutSilenceTheToolTellsTheUserWhereTheReportIs) {
    // CRASH_CHILD_LOUD makes the child install its handler with the silent flag at 0. The other
    // two settings take the display and the session bus away, and the message is then expected on
    // standard error.
    crashtest::ChildResult run =
        RunChild(crashtest::ChildPath(), {"segv-main"},
                 {"CRASH_CHILD_LOUD=1", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    ASSERT_EQ(run.reportPaths.size(), 1u);
    EXPECT_NE(run.strErr.find("A crash report was written to " + run.reportPaths[0]),
              std::string::npos)
        << run.strErr;
}

TEST(CrashHandler, EngineThreadsGetAnAlternateSignalStackThroughTheHook) {
    crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"engine-thread"});
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nStatus, 0) << run.strOut << run.strErr;
    // The child sends SIGUSR1 to the thread the engine started, and the signal handler asks
    // sigaltstack whether it is running on an alternate stack. The text onstack=1 is its yes; 0
    // would mean the ordinary stack, and -1 that the handler never ran.
    EXPECT_NE(run.strOut.find("onstack=1"), std::string::npos) << run.strOut;
}

// bLibraryPath says whether the record must name a library; if not, its module path must be empty
// and offset is compared as exact text.
struct RecordCase {
    const char* reporting;
    bool bLibraryPath;
    const char* offset;  // expected offset text, or null for "not 0 or 1"
};

TEST(CrashHandler, RecordNamesTheModuleOfTheReportingAddress) {
    const RecordCase cases[] = {
        {"self", false, "1"},
        {"none", false, "0"},
        {"library", true, nullptr},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.reporting);
        crashtest::ChildResult run = RunChild(crashtest::ChildPath(), {"record", c.reporting});
        ASSERT_EQ(run.nStatus, 0) << run.strOut;
        std::string path = run.strOut.substr(run.strOut.find("path=") + 5);
        // The path ends at the first space, as the child prints the offset after it on the same
        // line.
        path = path.substr(0, path.find(' '));
        std::string offset = run.strOut.substr(run.strOut.find("offset=") + 7);
        offset = offset.substr(0, offset.find('\n'));
        if (c.bLibraryPath) {
            // For "library" the child passes the address of getpid, a function of the C library.
            EXPECT_NE(path.find("libc.so"), std::string::npos) << run.strOut;
            EXPECT_NE(offset, "0");
            EXPECT_NE(offset, "1");
        } else {
            EXPECT_TRUE(path.empty()) << run.strOut;
            // With the path empty in both cases, the offset alone tells them apart: 1 for the
            // address -1, 0 for a null address.
            EXPECT_EQ(offset, c.offset);
        }
    }
}

}  // namespace
