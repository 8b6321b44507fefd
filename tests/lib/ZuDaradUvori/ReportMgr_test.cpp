// SPDX-License-Identifier: Apache-2.0
#include "ZuDaradUvori/ReportMgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "support/TestEnv.h"

using namespace ZuDaradUvori;

namespace {

TEST(ReportMgr, OneJsonLinePerSubmittedItem) {
    ksxtest::ScopedReportFile file;
    IKSXReportMgr* mgr = GetKSXReportMgr();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr, GetKSXReportMgr());

    IKSXReportItem* detail = mgr->CreateItem(8, 0);
    detail->SetIntField(2, -7);
    detail->SetIntField(1, 3);
    detail->SetTextField(3, L"\"q\"\\\n\u7f51");
    IKSXReportItem* item = mgr->CreateItem(31, 0);
    item->AddFields(2, 8, kFieldTypeInt, 1, 8, kFieldTypeItem, detail);
    EXPECT_TRUE(mgr->SubmitItem(item, 1, 0, 0));

    std::vector<std::string> lines = file.Lines();
    ASSERT_EQ(lines.size(), 1u);
    std::regex shape(R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","pid":\d+,)"
                     R"("submit":\[1,0,0\],"kind":31,"fields":\[\{"key":8,"type":0,"value":1\},)"
                     R"(\{"key":8,"type":5,"item":\{"kind":8,"int":\{"1":3,"2":-7\},)"
                     R"("text":\{"3":"\\"q\\"\\\\\\n\xe7\xbd\x91"\}\}\}\]\})");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
}

TEST(ReportMgr, MisuseOfItemsIsHarmless) {
    ksxtest::ScopedReportFile file;
    IKSXReportMgr* mgr = GetKSXReportMgr();
    IKSXReportItem* parent = mgr->CreateItem(31, 0);
    IKSXReportItem* child = mgr->CreateItem(1, 0);
    // Added twice and to itself: the child is taken once, the parent never.
    parent->AddFields(3, 1, kFieldTypeItem, child, 2, kFieldTypeItem, child, 3, kFieldTypeItem,
                      parent);
    // The child belongs to the parent now; submitting it alone is refused.
    EXPECT_FALSE(mgr->SubmitItem(child, 1, 0, 0));
    // An unknown value type ends the list; what came before stays.
    parent->AddFields(2, 4, kFieldTypeInt, 40, 5, 99, 0);
    EXPECT_FALSE(mgr->SubmitItem(nullptr, 1, 0, 0));
    EXPECT_TRUE(mgr->SubmitItem(parent, 1, 0, 0));
    std::vector<std::string> lines = file.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("fields":[{"key":1,"type":5,"item":{"kind":1}},)"
                            R"({"key":4,"type":0,"value":40}])"),
              std::string::npos)
        << lines[0];
}

TEST(ReportMgr, UnwritableFileDropsTheReport) {
    std::string blocker = ksxtest::UniquePath("blocker");
    std::ofstream(blocker) << "a file, not a folder";
    setenv("KSX_REPORT_FILE", (blocker + "/reports.jsonl").c_str(), 1);
    IKSXReportMgr* mgr = GetKSXReportMgr();
    IKSXReportItem* item = mgr->CreateItem(31, 0);
    item->AddFields(1, 1, kFieldTypeInt, 1);
    EXPECT_FALSE(mgr->SubmitItem(item, 1, 0, 0));
    EXPECT_EQ(ksxtest::ReadFile(blocker), "a file, not a folder");
}

// What the same account (or a program it ran) may have planted at the
// report's names: the report is dropped at once, nothing waits and no other
// file grows.
TEST(ReportMgr, APlantedFifoLinkOrOpenFolderDropsTheReportAtOnce) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> plant;
    } cases[] = {
        {"FIFO", [](const std::string& f) { mkfifo((f + "/reports.jsonl").c_str(), 0600); }},
        {"link",
         [](const std::string& f) {
             ksxtest::WriteFile(f + "/target", "target");
             symlink((f + "/target").c_str(), (f + "/reports.jsonl").c_str());
         }},
        {"folder writable by all", [](const std::string& f) { chmod(f.c_str(), 0777); }},
        {"folder a link",
         [](const std::string& f) {
             std::filesystem::rename(f, f + "-real");
             std::filesystem::create_directory_symlink(f + "-real", f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = ksxtest::UniquePath("planted");
        std::filesystem::create_directories(folder);
        chmod(folder.c_str(), 0700);
        c.plant(folder);
        setenv("KSX_REPORT_FILE", (folder + "/reports.jsonl").c_str(), 1);
        IKSXReportMgr* mgr = GetKSXReportMgr();
        IKSXReportItem* item = mgr->CreateItem(31, 0);
        item->AddFields(1, 1, kFieldTypeInt, 1);
        EXPECT_FALSE(mgr->SubmitItem(item, 1, 0, 0));
        if (std::filesystem::exists(folder + "/target")) {
            EXPECT_EQ(ksxtest::ReadFile(folder + "/target"), "target");
        }
    }
    setenv("KSX_REPORT_FILE", (ksxtest::TempDir() + "/reports.jsonl").c_str(), 1);
}

TEST(ReportMgr, CreatesPrivateFoldersUnderTheStateHome) {
    std::string state = ksxtest::UniquePath("state");
    unsetenv("KSX_REPORT_FILE");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    IKSXReportMgr* mgr = GetKSXReportMgr();
    IKSXReportItem* item = mgr->CreateItem(31, 0);
    item->AddFields(1, 1, kFieldTypeInt, 1);
    EXPECT_TRUE(mgr->SubmitItem(item, 1, 0, 0));
    const std::string file = state + "/orlspeedtest/reports.jsonl";
    EXPECT_EQ(ksxtest::ReadLines(file).size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat((state + "/orlspeedtest").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    setenv("KSX_REPORT_FILE", (ksxtest::TempDir() + "/reports.jsonl").c_str(), 1);
}

TEST(ReportMgr, ManyThreadsWriteWholeLines) {
    ksxtest::ScopedReportFile file;
    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                IKSXReportMgr* mgr = GetKSXReportMgr();
                IKSXReportItem* item = mgr->CreateItem(35, 0);
                item->SetIntField(1, t * 1000 + i);
                mgr->SubmitItem(item, 1, 0, 0);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::vector<std::string> lines = file.Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    std::regex shape(
        R"(\{"time":"[^"]+","pid":\d+,"submit":\[1,0,0\],"kind":35,"int":\{"1":(\d+)\}\})");
    std::set<int> values;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        values.insert(std::stoi(m[1]));
    }
    EXPECT_EQ(values.size(), lines.size());
}

TEST(ReportMgr, FullFileIsMovedAsideOnce) {
    ksxtest::ScopedReportFile file;
    {
        std::ofstream big(file.path());
        big << std::string(2 << 20, 'x') << "\n";
    }
    IKSXReportMgr* mgr = GetKSXReportMgr();
    IKSXReportItem* item = mgr->CreateItem(31, 0);
    EXPECT_TRUE(mgr->SubmitItem(item, 1, 0, 0));
    EXPECT_EQ(file.Lines().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(file.path() + ".1"), (2u << 20) + 1);
}

}  // namespace
