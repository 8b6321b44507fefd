// SPDX-License-Identifier: Apache-2.0
// The share description and the addresses the share and feedback buttons
// open: encoded so that nothing in a wording or a picture address can cut
// them short or add parameters, and never truncated.
#include <gtest/gtest.h>

#include <string>

#include "Controller/SettingsFile.h"
#include "View/ShareAddress.h"
#include "View/ShareText.h"
#include "platform/TextConv.h"

namespace {

using namespace ShareLink;

// One service has a port, which must come through into its address unchanged.
const char* kHosts =
    R"(<HOSTS weibo="weibo.invalid" tencentweibo="tweibo.invalid:8080" qzone="qzone.invalid")"
    R"( yurra="yurra.invalid" site="site.invalid" forum="forum.invalid"/>)";

// Puts the given elements after the hosts, as siblings. An empty string leaves settings with hosts
// only, which is enough for the feedback address.
CSettingsFile Settings(const std::string& wording) {
    return CSettingsFile::FromXmlText(std::string(kHosts) + wording);
}

// The choice of wording depends on the number and not on the text shown: 2999 is printed as
// 3.00M/S after rounding but still gets the normal wording, while 3000 prints the same and gets
// the fast one. The fast wording has three fields, since the role is left out. For -5 the unsigned
// value is 4294967291, which is above 3000 and prints as 4294967.29M/S.
TEST(BuildShareDesc, FastFrom3000WithoutTheRoleNormalBelowWithIt) {
    const CSettingsFile settings = Settings(
        R"(<WORDING fast="F:%s|%s|%s" normal="%s|%s|%s|%s" url="http://site.invalid/"/>)");
    struct Case {
        int nAvg;
        int nBandwidth;
        int nRole;
        const wchar_t* desc;
    } cases[] = {
        {800, 7, 7, L"800K/S|7M|阿童木|http://site.invalid/"},
        {2999, 12, 1, L"3.00M/S|专线|钢铁侠|http://site.invalid/"},
        {3000, 12, 1, L"F:3.00M/S|专线|http://site.invalid/"},
        {0, 0, 8, L"0K/S|拨号|熊二|http://site.invalid/"},
        {-5, 0, 8, L"F:4294967.29M/S|拨号|http://site.invalid/"},  // compared unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildShareDesc(settings, c.nAvg, c.nBandwidth, c.nRole), c.desc) << c.nAvg;
}

// Fields are filled from left to right in one pass, so a "%s" inside an argument stays as text. A
// field without an argument becomes empty, an argument without a field is dropped, and a '%' that
// starts neither "%s" nor "%%" is kept, even at the very end.
TEST(FillWording, FieldsPercentsAndMissingArguments) {
    EXPECT_EQ(FillWording(L"100%% %s!", {L"a%sb"}), L"100% a%sb!")
        << "an argument is never read as a format";
    EXPECT_EQ(FillWording(L"%s and %s", {L"x"}), L"x and ");
    EXPECT_EQ(FillWording(L"%s", {L"x", L"y"}), L"x") << "fewer fields format only those";
    EXPECT_EQ(FillWording(L"50% off %", {}), L"50% off %");
}

// Letters, digits and "-._~" pass unchanged, and the other characters tried here become one escape
// for each UTF-8 byte. The two Chinese characters take three bytes each and so give six escapes. A
// '%' is escaped too, so text that already looks encoded is encoded again.
TEST(PercentEncode, Utf8AndEverythingButUnreserved) {
    EXPECT_EQ(PercentEncode(L"aZ09-._~"), L"aZ09-._~");
    EXPECT_EQ(PercentEncode(L"# & = % + /:?"), L"%23%20%26%20%3D%20%25%20%2B%20%2F%3A%3F");
    EXPECT_EQ(PercentEncode(L"网速"), L"%E7%BD%91%E9%80%9F");
    EXPECT_EQ(PercentEncode(L""), L"");
}

// The wording, its link and the picture address all hold characters with a meaning in a URL, so a
// parameter that was inserted unencoded would change the address of the service under test.
TEST(BuildShareAddress, EachServiceWithAWordingThatHoldsHashAndAmpersand) {
    const CSettingsFile settings = Settings(
        R"(<WORDING normal="#%s&amp;%s=%s+%s" url="http://site.invalid/?a=1&amp;b=2"/>)"
        R"(<URL id="4" value="http://pic.invalid/4.png?x=1&amp;y=#z"/>)");
    const std::wstring desc = BuildShareDesc(settings, 1200, 10, 2);
    // Checked before any encoding, so that a wrong description is not mistaken for a wrong
    // address.
    ASSERT_EQ(desc, L"#1.20M/S&10M=蜘蛛侠+http://site.invalid/?a=1&b=2");
    const std::wstring pic = settings.GetUrlById(4);
    // Both encoded strings are written out by hand; if they came from PercentEncode(), a mistake
    // in it would be on both sides of the comparison.
    const std::wstring encDesc =
        L"%231.20M%2FS%2610M%3D%E8%9C%98%E8%9B%9B%E4%BE%A0%2Bhttp%3A%2F%2Fsite.invalid%2F%3Fa%"
        L"3D1%26b%3D2";
    const std::wstring encPic = L"http%3A%2F%2Fpic.invalid%2F4.png%3Fx%3D1%26y%3D%23z";
    struct Case {
        ShareTarget target;
        std::wstring address;
    } cases[] = {
        {ShareTarget::Weibo,
         L"http://weibo.invalid/share/share.php?title=" + encDesc + L"&pic=" + encPic},
        {ShareTarget::TencentWeibo, L"http://tweibo.invalid:8080/index.php?c=share&a=index&title=" +
                                        encDesc + L"&pic=" + encPic},
        {ShareTarget::QZone,
         L"http://qzone.invalid/cgi-bin/qzshare/cgi_qzshare_onekey?url=site.invalid"
         L"&title=%23Vantor,网速测试%23&desc=" +
             encDesc + L"&pics=" + encPic},
        {ShareTarget::Yurra, L"http://yurra.invalid/f/commit/share/openShareApi?title=%23Vantor,"
                             L"网速测试%23&desc=" +
                                 encDesc + L"&pic=" + encPic +
                                 L"&comment=&url=http%3A%2F%2Fforum.invalid"},
    };
    for (const Case& c : cases) {
        const std::wstring address = BuildShareAddress(c.target, settings, desc, pic);
        EXPECT_EQ(address, c.address) << static_cast<int>(c.target);
        // A browser treats whatever follows a bare '#' as a fragment and does not send it to the
        // server, so the rest of the parameters would be lost.
        EXPECT_EQ(address.find(L'#'), std::wstring::npos);
    }
}

// An id that is not in the settings gives an empty string. The address is still built and keeps
// the parameter's name, which is "pic" for Weibo and "pics" for QZone.
TEST(BuildShareAddress, MissingPictureGivesAnEmptyParameter) {
    const CSettingsFile settings = Settings(R"(<WORDING normal="%s"/>)");
    EXPECT_EQ(settings.GetUrlById(3), L"");
    EXPECT_EQ(BuildShareAddress(ShareTarget::Weibo, settings, L"d", settings.GetUrlById(3)),
              L"http://weibo.invalid/share/share.php?title=d&pic=");
    const std::wstring qzone =
        BuildShareAddress(ShareTarget::QZone, settings, L"d", settings.GetUrlById(3));
    EXPECT_EQ(qzone.substr(qzone.size() - 6), L"&pics=");
}

TEST(BuildShareAddress, LongWordingGivesTheWholeAddress) {
    // A wording of 2000 characters makes an address beyond the 2048 a fixed
    // buffer would hold: the address keeps every character and its tail.
    std::string wording(2000, 'w');
    // The marker is the last thing in the wording, after all four fields, so a cut anywhere before
    // the end would lose it.
    wording += "网速%s|%s|%s|%s[END]";
    const CSettingsFile settings =
        Settings("<WORDING normal=\"" + wording + "\" url=\"http://site.invalid/\"/>");
    const std::wstring desc = BuildShareDesc(settings, 500, 4, 9);
    ASSERT_EQ(desc, std::wstring(2000, L'w') + L"网速500K/S|4M|忍者神龟|http://site.invalid/[END]");
    for (ShareTarget target : {ShareTarget::Weibo, ShareTarget::TencentWeibo, ShareTarget::QZone,
                               ShareTarget::Yurra}) {
        const std::wstring address = BuildShareAddress(target, settings, desc, L"http://p.invalid/");
        EXPECT_NE(address.find(PercentEncode(desc)), std::wstring::npos);
        // Makes sure that the case really is longer than 2048 characters, so that a shorter
        // wording cannot turn this test into one that proves nothing.
        EXPECT_GT(address.size(), 2048u);
    }
    // The encoded marker has to stand directly before the next parameter, which shows that nothing
    // was dropped between the description and what follows it.
    EXPECT_NE(BuildShareAddress(ShareTarget::Weibo, settings, desc, L"").find(L"%5BEND%5D&pic="),
              std::wstring::npos);
}

// An empty string is the sign that a host is missing, and no partial address is returned. Share()
// relies on this case when it logs that there is no host for the page.
TEST(BuildShareAddress, WithoutItsHostsNothingIsBuilt) {
    const CSettingsFile none = CSettingsFile::FromXmlText(R"(<WORDING normal="%s"/>)");
    for (ShareTarget target : {ShareTarget::Weibo, ShareTarget::TencentWeibo, ShareTarget::QZone,
                               ShareTarget::Yurra})
        EXPECT_EQ(BuildShareAddress(target, none, L"d", L"p"), L"");
    EXPECT_EQ(BuildFeedbackAddress(none), L"");
    // QZone names the site and Yurra the forum: each needs both its hosts.
    const CSettingsFile servicesOnly =
        CSettingsFile::FromXmlText(R"(<HOSTS qzone="q.invalid" yurra="y.invalid"/>)");
    EXPECT_EQ(BuildShareAddress(ShareTarget::QZone, servicesOnly, L"d", L"p"), L"");
    EXPECT_EQ(BuildShareAddress(ShareTarget::Yurra, servicesOnly, L"d", L"p"), L"");
}

TEST(BuildFeedbackAddress, TheForumsNewThreadPage) {
    EXPECT_EQ(BuildFeedbackAddress(Settings("")),
              L"http://forum.invalid/bbs/forum.php?mod=post&action=newthread&fid=43&status=-1");
}

}  // namespace

namespace {

// Only the last label of the name decides: "my.invalid.com" is configured, "weibo.share.invalid"
// is not. Case, a port and a final dot make no difference, so "x.invalid:8080" and "x.invalid."
// are both placeholders. An empty host counts as not configured too.
TEST(IsConfiguredHost, PlaceholdersUnderDotInvalidAreNotConfigured) {
    struct Case {
        const wchar_t* host;
        bool configured;
    };
    for (const Case& c : {Case{L"weibo.com", true}, Case{L"share.example.test:8080", true},
                          Case{L"invalidhost.com", true}, Case{L"my.invalid.com", true},
                          Case{L"weibo.share.invalid", false}, Case{L"BBS.VANTOR.INVALID", false},
                          Case{L"x.invalid:8080", false}, Case{L"x.invalid.", false},
                          Case{L"invalid", false}, Case{L"", false}}) {
        EXPECT_EQ(IsConfiguredHost(c.host), c.configured) << ksx::WideToNarrow(c.host);
    }
}

// Each page is judged by the hosts its own address uses. The site is a placeholder here, which
// rules out QZone but not Yurra, whose second host is the forum.
TEST(IsShareConfigured, EveryHostOfThePageMustBeConfigured) {
    const CSettingsFile settings = CSettingsFile::FromXmlText(
        R"(<HOSTS weibo="weibo.test" tencentweibo="tweibo.invalid" qzone="qzone.test")"
        R"( yurra="yurra.test" site="site.invalid" forum="forum.test"/>)");
    EXPECT_TRUE(IsShareConfigured(ShareTarget::Weibo, settings));
    EXPECT_FALSE(IsShareConfigured(ShareTarget::TencentWeibo, settings));
    EXPECT_FALSE(IsShareConfigured(ShareTarget::QZone, settings)) << "its site is a placeholder";
    EXPECT_TRUE(IsShareConfigured(ShareTarget::Yurra, settings));
    EXPECT_TRUE(IsFeedbackConfigured(settings));
    // An element without attributes gives an empty forum host, which is treated like a
    // placeholder.
    EXPECT_FALSE(IsFeedbackConfigured(CSettingsFile::FromXmlText("<HOSTS/>")));
}

}  // namespace

namespace {

// The role decides the number of lines: 7 adds the spokesperson line, and -1 stands for none drawn
// and leaves the line out altogether. An average above 3000 keeps the same layout, as the share
// wordings play no part in this text.
TEST(BuildResultText, OneFactALineTheSpokespersonOnlyOnceDrawn) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 is printed as 12. The hour and
    // minute have one digit, to show that they are padded to 06:05.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 19;
    when.tm_hour = 6;
    when.tm_min = 5;
    EXPECT_EQ(ksx::WideToNarrow(BuildResultText(800, 7, 7, when)),
              "网速测试结果 2026-12-19 06:05\n平均速度：800K/S\n带宽：7M\n网速代言人：阿童木\n");
    EXPECT_EQ(ksx::WideToNarrow(BuildResultText(5180, 100, -1, when)),
              "网速测试结果 2026-12-19 06:05\n平均速度：5.18M/S\n带宽：100M\n");
}

}  // namespace
