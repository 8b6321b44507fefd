// SPDX-License-Identifier: Apache-2.0
// The share and feedback buttons' work: one report per share, the address
// handed to the browser as one argument, nothing waiting for the browser,
// and feedback without a report.
#include "View/ShareAction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Controller/SettingsFile.h"
#include "View/ShareText.h"
#include "platform/TextConv.h"
#include "support/LogCapture.h"
#include "support/RecordingBrowser.h"
#include "support/TestEnv.h"

namespace {

using namespace ShareLink;
using ksxtest::BrowserCall;

// The settings are parsed on the first call and shared by the tests. The `&amp;` in the normal
// wording is read as a plain '&', so that wording ends in "#&", which the address must carry
// encoded. Only picture 6 has an address, so a result with another level gets an empty picture
// parameter.
const CSettingsFile& Settings() {
    static const CSettingsFile settings = CSettingsFile::FromXmlText(
        R"(<HOSTS weibo="weibo.invalid" tencentweibo="tweibo.invalid" qzone="qzone.invalid")"
        R"( yurra="yurra.invalid" site="site.invalid" forum="forum.invalid"/>)"
        R"(<WORDING fast="F %s %s %s" normal="N %s %s %s %s #&amp;" url="http://site.invalid/"/>)"
        R"(<URL id="6" value="http://pic.invalid/6.png"/>)");
    return settings;
}

// Builds the address with the same functions that Share() is expected to use, so a comparison with
// it shows that the fields of the result were passed on correctly and that the address arrived
// unchanged. A mistake inside the builders would not show here; Share_test.cpp compares those with
// literal addresses.
std::string Expected(ShareTarget target, const SharedResult& result) {
    const std::wstring desc =
        BuildShareDesc(Settings(), result.m_nAvgSpeed, result.m_nBandwidth, result.m_nRole);
    return ksx::WideToNarrow(
        BuildShareAddress(target, Settings(), desc, Settings().GetUrlById(result.m_nPictureLevel)));
}

TEST(Share, EachButtonReportsThenOpensItsServicesPage) {
    ksxtest::ScopedRecordingBrowser browser;
    ksxtest::ScopedReportFile reports;
    // These numbers belong together: an average of 1000 lies in the row 897 to 1024 of the
    // classification, which gives bandwidth 8, role 7 and picture level 6. It is below 3000, so
    // the normal wording is used.
    const SharedResult result{1000, 8, 7, 6};
    // The order matters: the loop over the report lines below uses its index as the target's
    // number, so this list must follow the numeric values 0 to 3.
    const ShareTarget targets[] = {ShareTarget::Weibo, ShareTarget::TencentWeibo,
                                   ShareTarget::QZone, ShareTarget::Yurra};
    for (ShareTarget target : targets) {
        ASSERT_TRUE(Share(target, Settings(), result));
        // Taking the call before the next share ties each address to the target that caused it.
        const BrowserCall call = browser.NextCall();
        ASSERT_EQ(call.m_vecArgs.size(), 1u);
        EXPECT_EQ(call.m_vecArgs[0], Expected(target, result));
        // An '&' left bare here would end the description and begin a new parameter.
        EXPECT_NE(call.m_vecArgs[0].find("%23%26"), std::string::npos) << "encoded '#&'";
        EXPECT_NE(call.m_vecArgs[0].find("6.png"), std::string::npos);
        // The started process has to be collected as well, or each click would leave a zombie
        // behind.
        EXPECT_TRUE(ksxtest::WaitUntilReaped(call.m_nPid));
    }
    const std::vector<std::string> lines = reports.Lines();
    // An assertion that stops the test, because the loop indexes the four lines.
    ASSERT_EQ(lines.size(), 4u);
    for (int t = 0; t < 4; ++t) {
        // Target t, rank 4, average 1000, grade 3.
        const std::string item = R"({"kind":8,"int":{"1":)" + std::to_string(t) +
                                 R"(,"2":4,"3":1000,"4":3}})";
        EXPECT_NE(lines[t].find(R"("kind":31,"fields":[{"key":8,"type":0,"value":1},)"),
                  std::string::npos)
            << lines[t];
        EXPECT_NE(lines[t].find(item), std::string::npos) << lines[t];
    }
}

TEST(Share, TwoClicksOpenTheSameAddressTwiceWithTwoReports) {
    ksxtest::ScopedRecordingBrowser browser;
    ksxtest::ScopedReportFile reports;
    // 3000 is the lowest average that gets the fast wording, and level 2 has no picture in
    // Settings(), so one result covers both cases.
    const SharedResult result{3000, 12, 1, 2};
    ASSERT_TRUE(Share(ShareTarget::QZone, Settings(), result));
    ASSERT_TRUE(Share(ShareTarget::QZone, Settings(), result));
    const BrowserCall first = browser.NextCall();
    const BrowserCall second = browser.NextCall();
    EXPECT_EQ(first.m_vecArgs, second.m_vecArgs);
    ASSERT_EQ(first.m_vecArgs.size(), 1u);
    EXPECT_NE(first.m_vecArgs[0].find("desc=F%20"), std::string::npos) << "the fast wording";
    const std::string& address = first.m_vecArgs[0];
    // The last six characters are exactly "&pics=", so the parameter is kept with nothing after
    // it.
    EXPECT_EQ(address.substr(address.size() - 6), "&pics=") << "no level-2 picture";
    EXPECT_EQ(reports.Lines().size(), 2u);
}

TEST(Share, NoBrowserOrNoHostIsLoggedAndStillReported) {
    const std::string empty = ksxtest::UniquePath("no-bin");
    std::filesystem::create_directory(empty);
    // PATH names an empty directory, so no program can be found by its name while this test runs.
    ksxtest::ScopedEnv path("PATH", empty.c_str());
    ksxtest::ScopedEnv browser("BROWSER", nullptr);
    ksxtest::ScopedReportFile reports;
    ksxtest::LogCapture log;
    EXPECT_FALSE(Share(ShareTarget::Weibo, Settings(), SharedResult{}));
    // These settings hold no hosts, so this share fails for want of an address, whereas the one
    // before it has an address and fails for want of a browser.
    EXPECT_FALSE(Share(ShareTarget::Weibo, CSettingsFile::FromXmlText("<URL id=\"1\"/>"),
                       SharedResult{}));
    EXPECT_FALSE(OpenFeedback(Settings()));
    const std::string text = log.Finish();
    EXPECT_NE(text.find("CMainWnd::OnShare no browser could be started"), std::string::npos);
    EXPECT_NE(text.find("CMainWnd::OnShare no host for this page in config.xml"),
              std::string::npos);
    EXPECT_NE(text.find("CMainWnd::OnFeedback no browser could be started"), std::string::npos);
    // Three calls fail but two lines are written: both shares report, even the one without a host,
    // and feedback does not.
    EXPECT_EQ(reports.Lines().size(), 2u) << "the share is reported before the browser opens";
}

TEST(OpenFeedback, OpensTheNewThreadPageWithoutAReport) {
    ksxtest::ScopedRecordingBrowser browser;
    ksxtest::ScopedReportFile reports;
    ASSERT_TRUE(OpenFeedback(Settings()));
    EXPECT_EQ(browser.NextCall().m_vecArgs,
              std::vector<std::string>{
                  "http://forum.invalid/bbs/forum.php?mod=post&action=newthread&fid=43&status=-1"});
    EXPECT_TRUE(reports.Lines().empty());
}

}  // namespace
