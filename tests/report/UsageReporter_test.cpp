// SPDX-License-Identifier: Apache-2.0
#include "report/UsageReporter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "ZuDaradUvori/ReportMgr.h"
#include "support/TestEnv.h"

using ZuDaradUvori::IKSXReportItem;
using ZuDaradUvori::IKSXReportMgr;

namespace {

// A manager that records what the reporter asks of it, and that can be told
// to give no item from a given CreateItem call on.
class RecordingMgr final : public IKSXReportMgr {
public:
    // Writes each setter call into one string, in call order, so that a test can compare a whole
    // item at once. The kind is kept to label the item when it is nested or submitted.
    struct Item final : IKSXReportItem {
        int kind;
        std::string calls;
        explicit Item(int k) : kind(k) {}
        void SetIntField(int field, std::int32_t value) override {
            calls += "int" + std::to_string(field) + "=" + std::to_string(value) + ";";
        }
        void SetTextField(int field, const wchar_t* text) override {
            calls +=
                "text" + std::to_string(field) + "=" + std::string(text, text + wcslen(text)) + ";";
        }
        // Takes count triples of key, type and value. Type 0 carries an int; with another type the
        // value is read as a pointer to a nested item. The triple 4, 0, 2345 is recorded as
        // "4,0,2345;".
        void AddFields(int count, ...) override {
            va_list args;
            va_start(args, count);
            calls += "fields(";
            for (int i = 0; i < count; ++i) {
                // Key and type are read in separate statements because variable arguments must be
                // taken in the order they were passed, and the operands of one expression may be
                // evaluated in another order.
                int key = va_arg(args, int);
                int type = va_arg(args, int);
                calls += std::to_string(key) + "," + std::to_string(type) + ",";
                if (type == 0) {
                    calls += std::to_string(va_arg(args, int)) + ";";
                } else {
                    // The argument is read as the interface pointer that was passed and only then
                    // cast down, which holds because CreateItem makes nothing but Item. The
                    // child's text is copied at this moment, so a field set on the child later
                    // would not appear in the parent.
                    auto* child = static_cast<Item*>(va_arg(args, IKSXReportItem*));
                    calls += "item" + std::to_string(child->kind) + "{" + child->calls + "};";
                }
            }
            calls += ")";
            va_end(args);
        }
    };

    // The manager owns the items and hands out bare pointers. Growth of the vector moves the
    // unique_ptrs and not the items, so earlier pointers stay valid.
    IKSXReportItem* CreateItem(int kind, int) override {
        // failFrom is compared with the items already made: 0 refuses the first, 1 gives one and
        // refuses the next, and a negative value never refuses. A refused call does not raise
        // created.
        if (failFrom >= 0 && created >= failFrom)
            return nullptr;
        ++created;
        items.push_back(std::make_unique<Item>(kind));
        return items.back().get();
    }
    // Turns the item into one line as it stands at submission. The three numbers are run together,
    // so 1, 0, 0 reads "submit100".
    bool SubmitItem(IKSXReportItem* item, int a, int b, int c) override {
        auto* own = static_cast<Item*>(item);
        submitted.push_back("kind" + std::to_string(own->kind) + " " + own->calls + " submit" +
                            std::to_string(a) + std::to_string(b) + std::to_string(c));
        return true;
    }

    int failFrom = -1;
    int created = 0;
    std::vector<std::unique_ptr<Item>> items;
    std::vector<std::string> submitted;
};

// GetRecordingMgr takes no arguments, so the fixture's manager reaches it through this global,
// which is set only while a test runs.
RecordingMgr* g_mgr = nullptr;
IKSXReportMgr* GetRecordingMgr() {
    return g_mgr;
}

class UsageReporterTest : public testing::Test {
protected:
    void SetUp() override { g_mgr = &m_mgr; }
    void TearDown() override { g_mgr = nullptr; }
    RecordingMgr m_mgr;
    // Members are built before SetUp runs, when g_mgr is still null, so the reporter is given the
    // getter and not a manager.
    UsageReporter m_reporter{&GetRecordingMgr};
};

TEST_F(UsageReporterTest, EachOperationBuildsTheDocumentedItems) {
    m_reporter.ReportEvent(4, 2345);
    m_reporter.ReportEventText(1, 1901, 1, L"mirror.example:47");
    m_reporter.ReportEvent2(3, 1, 14, 880);
    m_reporter.ReportEvent4(8, 1, 2, 9, 2345, 3);
    ASSERT_EQ(m_mgr.submitted.size(), 4u);
    EXPECT_EQ(m_mgr.submitted[0], "kind31 fields(4,0,2345;) submit100");
    EXPECT_EQ(m_mgr.submitted[1],
              "kind35 fields(1,0,1901;1,5,item1{int1=1;text2=mirror.example:47;};) submit100");
    // The first argument, 3, is the key of both fields and the kind of the nested item. The
    // second, 1, is the plain value, and 14 and 880 fill fields 1 and 2 of the detail.
    EXPECT_EQ(m_mgr.submitted[2], "kind31 fields(3,0,1;3,5,item3{int1=14;int2=880;};) submit100");
    EXPECT_EQ(m_mgr.submitted[3],
              "kind31 fields(8,0,1;8,5,item8{int1=2;int2=9;int3=2345;int4=3;};) submit100");
}

TEST_F(UsageReporterTest, WithoutAnItemNothingIsReported) {
    m_mgr.failFrom = 0;
    m_reporter.ReportEvent(1, 1);
    m_reporter.ReportEventText(1, 1901, 1, L"h:-1");
    m_reporter.ReportEvent2(3, 1, 0, 0);
    m_reporter.ReportEvent4(8, 1, 0, 0, 0, 0);
    EXPECT_TRUE(m_mgr.submitted.empty());

    // A detail, but no event item to carry it: the detail is not submitted.
    m_mgr.failFrom = 1;
    // ReportEvent is left out because its item has no nested detail, as the test above shows;
    // these three need two items.
    for (int op = 0; op < 3; ++op) {
        // Without the reset, the item made for the previous operation would count and the first
        // creation would already be refused.
        m_mgr.created = 0;
        if (op == 0)
            m_reporter.ReportEventText(1, 1901, 1, L"h:-1");
        if (op == 1)
            m_reporter.ReportEvent2(3, 1, 0, 0);
        if (op == 2)
            m_reporter.ReportEvent4(8, 1, 0, 0, 0, 0);
        EXPECT_EQ(m_mgr.created, 1) << op;
    }
    EXPECT_TRUE(m_mgr.submitted.empty());
}

TEST(UsageReporter, NoManagerIsNotAnError) {
    // The unary plus turns the lambda into a plain function pointer. There is nothing to compare:
    // the test passes if the four calls return.
    UsageReporter reporter(+[]() -> IKSXReportMgr* { return nullptr; });
    reporter.ReportEvent(1, 1);
    reporter.ReportEventText(1, 1901, 1, L"x");
    reporter.ReportEvent2(3, 1, 0, 0);
    reporter.ReportEvent4(8, 1, 0, 0, 0, 0);
}

TEST(UsageReporter, ProcessReporterWritesToTheReportFile) {
    // Declared before the reports, so that they are written to the file Lines reads back.
    ksxtest::ScopedReportFile file;
    UsageReporter::Instance().ReportEvent(2, 1);
    UsageReporter::Instance().ReportEventText(1, 1901, 1, L"127.0.0.1:-1");
    std::vector<std::string> lines = file.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("kind":31,"fields":[{"key":2,"type":0,"value":1}])"),
              std::string::npos)
        << lines[0];
    // The same nesting as in the recorded strings, now as JSON: the type 5 field holds the item,
    // whose int and text values are keyed by field number. Only this part is searched for, so the
    // rest of the line may differ.
    EXPECT_NE(lines[1].find(R"("kind":35,"fields":[{"key":1,"type":0,"value":1901},)"
                            R"({"key":1,"type":5,"item":{"kind":1,"int":{"1":1},)"
                            R"("text":{"2":"127.0.0.1:-1"}}}])"),
              std::string::npos)
        << lines[1];
}

}  // namespace
