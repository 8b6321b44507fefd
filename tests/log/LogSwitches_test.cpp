// SPDX-License-Identifier: Apache-2.0
#include "log/LogSwitches.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "LogChild.h"
#include "log/LogChannelNames.h"
#include "log/LogManager.h"
#include "log/LogPrint.h"
#include "platform/LogViewer.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

using namespace ksx_core_log;
namespace fs = std::filesystem;

namespace {

std::string SwitchFile(const std::string& text) {
    return ksxtest::WriteTempFile("KSX.conf", text);
}

std::string RegistryEnv(const std::string& path) {
    return std::string(ksx::kRegistryFileVariable) + "=" + path;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

TEST(LogModuleList, PiecesReadLikeWtoi) {
    struct Case {
        const wchar_t* text;
        std::vector<std::int32_t> numbers;
    } cases[] = {
        {L"2, 600", {2, 600}},
        {L"2,600,", {2, 600, 0}},
        {L"  -7,+8,x9,12abc", {-7, 8, 0, 12}},
        {L"", {0}},
        {L"99999999999,-99999999999", {INT_MAX, INT_MIN}},
    };
    for (const Case& c : cases) {
        std::int32_t out[kMaxLogModules];
        std::size_t n = parse_log_module_list(c.text, out, kMaxLogModules);
        EXPECT_EQ(std::vector<std::int32_t>(out, out + n), c.numbers);
    }
}

class LogSwitchFile : public testing::Test {
protected:
    log_switches Read(const std::string& text) {
        setenv(ksx::kRegistryFileVariable, SwitchFile(text).c_str(), 1);
        log_switches s = read_log_switches();
        unsetenv(ksx::kRegistryFileVariable);
        return s;
    }
    static std::set<std::int32_t> Modules(const log_switches& s) {
        return {s.modules.begin(), s.modules.begin() + static_cast<long>(s.moduleCount)};
    }
};

TEST_F(LogSwitchFile, TypeLevelAndModules) {
    log_switches s = Read("EnableLogType=0x2\nEnableLogLevel=1\nEnableLogModule=2, 600\n");
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.minLevel, 1u);
    EXPECT_EQ(Modules(s), (std::set<std::int32_t>{2, 600}));

    // Without a type nothing else is read; without a level nothing passes.
    s = Read("EnableLogLevel=1\nEnableLogModule=2\n");
    EXPECT_EQ(s.type, -1);
    EXPECT_EQ(s.minLevel, 0xFFFFFFFFu);
    EXPECT_EQ(s.moduleCount, 0u);
    s = Read("EnableLogType=5\n");
    EXPECT_EQ(s.minLevel, 0xFFFFFFFFu);
    // A text where a number belongs counts as missing.
    EXPECT_EQ(Read("EnableLogType=two\n").type, -1);
    // A single module is a number in the file, and still a module.
    EXPECT_EQ(Modules(Read("EnableLogType=5\nEnableLogModule=600\n")),
              (std::set<std::int32_t>{600}));
}

TEST_F(LogSwitchFile, ModuleTextHolds129CharactersAndNoMore) {
    // 65 modules in exactly 129 characters: every one of them is kept.
    std::string full;
    for (int i = 0; i < 65; ++i)
        full += (i ? "," : "") + std::to_string(i % 10);
    ASSERT_EQ(full.size(), 129u);
    EXPECT_EQ(Read("EnableLogType=5\nEnableLogModule=\"" + full + "\"\n").moduleCount, 65u);

    std::string distinct = "0,1,2,3,4,5,6,7,8,9";
    for (int n = 10; distinct.size() + 3 <= 129; ++n)
        distinct += "," + std::to_string(n);
    log_switches s = Read("EnableLogType=5\nEnableLogLevel=0\nEnableLogModule=" + distinct + "\n");
    log_manager m;
    m.apply(s);
    for (int n = 0; n < 10 + static_cast<int>(distinct.size() - 19) / 3; ++n)
        EXPECT_TRUE(m.passes(4, n)) << n;

    s = Read("EnableLogType=5\nEnableLogModule=" + full + ",\n");
    EXPECT_EQ(s.type, 5);
    EXPECT_EQ(s.moduleCount, 0u) << "an over-long list is ignored as a whole";
}

class LogSwitchProcess : public testing::Test {
protected:
    logtest::ChildRun Run(const std::string& switches, std::vector<std::string> args,
                          const std::string& program = logtest::ChildPath()) {
        return logtest::RunChild(program, args,
                                 {RegistryEnv(switches.empty() ? ksxtest::UniquePath("none")
                                                               : SwitchFile(switches))});
    }
    // A copy of the child in a folder of its own, so that its log file is
    // the only one there.
    std::string CopiedChild() {
        const std::string dir = ksxtest::UniquePath("bin");
        fs::create_directories(dir);
        const std::string copy = dir + "/ksxlog_child";
        fs::copy_file(logtest::ChildPath(), copy);
        return copy;
    }
    static std::vector<fs::path> Files(const std::string& dir) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            files.push_back(e.path());
        return files;
    }
};

TEST_F(LogSwitchProcess, WithoutSwitchesNothingIsWrittenAnywhere) {
    const std::string child = CopiedChild();
    for (const std::string& switches :
         {std::string(), std::string("EnableLogType=2\n"), std::string("EnableLogLevel=0\n")}) {
        logtest::ChildRun run = Run(switches, {"2", "1", "0,1,2,600,1901"}, child);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "") << switches;
        EXPECT_EQ(run.err, "") << switches;
        EXPECT_EQ(Files(fs::path(child).parent_path()).size(), 1u) << switches;
    }
}

TEST_F(LogSwitchProcess, FileBesideTheProgramWithWholeCrLfLines) {
    const std::string child = CopiedChild();
    logtest::ChildRun run =
        Run("EnableLogType=2\nEnableLogLevel=1\n", {"200", "2", "1901", "two threads"}, child);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<fs::path> files = Files(fs::path(child).parent_path());
    ASSERT_EQ(files.size(), 2u);
    fs::path log = files[0].filename() == "ksxlog_child" ? files[1] : files[0];
    EXPECT_TRUE(std::regex_match(log.filename().string(),
                                 std::regex(R"(ksxlog\d{14}_-?\d+\.log)")))
        << log;
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = ksxtest::ReadFile(log.string());
    std::regex whole(R"(\(\d+\) [\d:.]{12} ERROR Unknown_LogChildMain: m1901 t([01]) n(\d+) two threads\r)");
    std::set<std::string> seen;
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        seen.insert(m[1].str() + "/" + m[2].str());
    }
    EXPECT_EQ(seen.size(), 400u);

    // A message's own line feed stays, and the file's CR LF follows it.
    const std::string again = CopiedChild();
    ASSERT_EQ(Run("EnableLogType=2\nEnableLogLevel=1\n", {"1", "1", "1901", "ends\n"}, again)
                  .exitCode,
              0);
    for (const fs::path& file : Files(fs::path(again).parent_path())) {
        if (file.extension() == ".log") {
            const std::string content = ksxtest::ReadFile(file.string());
            EXPECT_EQ(content.substr(content.size() - 8), " ends\n\r\n") << content;
        }
    }
}

// An installed program's folder takes no new file. Root may write any
// folder, so as root the child runs as the unprivileged user nobody (from a
// folder of its own that nobody can read but not write).
TEST_F(LogSwitchProcess, FileFallsBackToTheStateFolder) {
    const bool root = geteuid() == 0;
    std::string dir, program, switches, state;
    std::vector<std::string> prefix;
    if (root) {
        std::string pattern = (fs::temp_directory_path() / "ksxlog-fallback-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/bin";
        fs::create_directories(dir);
        chmod(pattern.c_str(), 0755);
        chmod(dir.c_str(), 0755);
        program = dir + "/ksxlog_child";
        fs::copy_file(logtest::ChildPath(), program);
        switches = pattern + "/KSX.conf";
        ksxtest::WriteFile(switches, "EnableLogType=2\nEnableLogLevel=1\n");
        chmod(switches.c_str(), 0644);
        state = pattern + "/state";
        fs::create_directories(state);
        ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
    } else {
        program = CopiedChild();
        dir = fs::path(program).parent_path().string();
        chmod(dir.c_str(), 0500);
        switches = SwitchFile("EnableLogType=2\nEnableLogLevel=1\n");
        state = ksxtest::UniquePath("state");
    }
    std::vector<std::string> args = prefix;
    for (const char* a : {"1", "1", "1901"})
        args.push_back(a);
    // Files the sanitizers' options name may lie where nobody cannot read.
    logtest::ChildRun run =
        logtest::RunChild(root ? "/usr/bin/setpriv" : program, args,
                          {RegistryEnv(switches), "XDG_STATE_HOME=" + state, "LSAN_OPTIONS="});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Files(dir).size(), 1u) << "nothing beside the program";
    std::vector<fs::path> logs;
    if (fs::is_directory(state + "/orlspeedtest"))
        logs = Files(state + "/orlspeedtest");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(ksxtest::ReadFile(logs[0].string()).find("m1901 t0 n0"), std::string::npos);
    if (root) {
        fs::remove_all(fs::path(dir).parent_path());
    } else {
        chmod(dir.c_str(), 0700);
    }
}

TEST_F(LogSwitchProcess, ModuleListAndLevelReachTheProcess) {
    logtest::ChildRun run = Run("EnableLogType=5\nEnableLogLevel=4\nEnableLogModule=2, 600\n",
                                {"1", "1", "1,2,600,1901"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.find("m1 "), std::string::npos);
    EXPECT_EQ(run.out.find("m1901 "), std::string::npos);
    EXPECT_NE(run.out.find("Lib_LogChildMain: m2 t0 n0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Unknown_LogChildMain: m600 t0 n0"), std::string::npos) << run.out;

    run = Run("EnableLogType=5\nEnableLogLevel=5\n", {"1", "1", "1901"});
    EXPECT_EQ(run.out, "") << "level 4 is below the minimum";
    run = Run("EnableLogType=4\nEnableLogLevel=0\n", {"1", "1", "1901"});
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("ERROR Unknown_LogChildMain: m1901 t0 n0"), std::string::npos);
}

TEST(LogViewerDevice, LinesWithoutViewerAreDroppedAndALaterViewerGetsTheNext) {
    const std::string channel = "viewer-" + std::to_string(getpid());
    setenv("KSX_LOG_CHANNEL", channel.c_str(), 1);
    const log_channel_names names = log_channel_names_from_environment();
    log_manager::instance().configure(LOG_TYPE_LOGVIEW, 0);
    log_print(4, __FILE__, 1901, "before any viewer");

    char buffer[9000];
    int viewer = ksx::BindLogViewer(names.viewerClass);
    ASSERT_GE(viewer, 0);
    EXPECT_EQ(ksx::BindLogViewer(names.viewerClass), -1) << "one viewer per name";
    log_print(4, __FILE__, 1901, "to the first viewer");
    int n = ksx::ReceiveFromLogViewer(viewer, buffer, sizeof buffer, 2000);
    ASSERT_GT(n, 0);
    std::string got(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(got.find("ERROR Unknown_LogSwitches_test: to the first viewer"), std::string::npos);
    EXPECT_EQ(ksx::ReceiveFromLogViewer(viewer, buffer, sizeof buffer, 50), -1)
        << "the line from before the viewer is gone";

    // A viewer that went away and another that took its place.
    ksx::CloseLogViewer(viewer);
    log_print(4, __FILE__, 1901, "while nobody listens");
    viewer = ksx::BindLogViewer(names.viewerClass);
    ASSERT_GE(viewer, 0);
    log_print(4, __FILE__, 1901, "to the second viewer");
    n = ksx::ReceiveFromLogViewer(viewer, buffer, sizeof buffer, 2000);
    ASSERT_GT(n, 0);
    got.assign(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(got.find("to the second viewer"), std::string::npos) << got;
    ksx::CloseLogViewer(viewer);
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    unsetenv("KSX_LOG_CHANNEL");
}

TEST(LogViewerDevice, ViewerProgramPrintsWhatAProcessSends) {
    const std::string channel = "viewer-program-" + std::to_string(getpid());
    const log_channel_names names = log_channel_names_for(channel.c_str());
    logtest::CChild view(ksx::WideToNarrow(ksx::GetExecutableDir()) + "orlspeedtest-logview",
                         {"--socket", "--channel", channel, "--count", "2", "--seconds", "20"}, {});
    int probe = -1;
    for (int i = 0; i < 500 && probe < 0; ++i) {
        probe = ksx::FindLogViewer(names.viewerClass);
        if (probe < 0)
            usleep(10000);
    }
    ASSERT_GE(probe, 0) << "the viewer never listened";
    ksx::CloseLogViewer(probe);
    logtest::ChildRun writer =
        logtest::RunChild(logtest::ChildPath(), {"2", "1", "1901", "by socket"},
                          {RegistryEnv(SwitchFile("EnableLogType=1\nEnableLogLevel=0\n")),
                           "KSX_LOG_CHANNEL=" + channel});
    ASSERT_EQ(writer.exitCode, 0);
    logtest::ChildRun shown = view.Wait();
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_TRUE(std::regex_match(
        shown.out,
        std::regex(R"((\(\d+\) [\d:.]{12} ERROR Unknown_LogChildMain: m1901 t0 n[01] by socket\n){2})")))
        << shown.out;
}

}  // namespace
