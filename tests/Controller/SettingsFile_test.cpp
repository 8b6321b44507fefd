// SPDX-License-Identifier: Apache-2.0
// The settings file: wordings and picture addresses from config.xml, and the
// empty values every kind of bad file falls back to.
#include "Controller/SettingsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

// Checks what CSettingsFile reads from XML, either from a file named by a wide path or straight
// from text through FromXmlText. Several tests send the same input both ways, writing it to a
// temporary file whose narrow path Wide converts. Loading reports no error: a file that cannot be
// read or parsed gives an object whose getters return empty strings, so the tests look at the
// getters. The last test uses the default constructor, which loads the program's own config.xml,
// and checks that its values fit the limits the class declares.
std::wstring Wide(const std::string& s) {
    return ksx::NarrowToWide(s);
}

// Asks for ids -1 to 16, one past each end of the levels 0 to 15 that the shipped file fills. The
// name labels a failure, since many inputs pass through here.
void ExpectEmpty(const CSettingsFile& settings, const char* name) {
    EXPECT_EQ(settings.GetFastWording(), L"") << name;
    EXPECT_EQ(settings.GetNormalWording(), L"") << name;
    EXPECT_EQ(settings.GetWordingUrl(), L"") << name;
    for (int nId = -1; nId <= 16; ++nId)
        EXPECT_EQ(settings.GetUrlById(nId), L"") << name;
}

// The text has several top-level elements, which strict XML would refuse but this reader must
// accept. Element and attribute names match in either case.
TEST(SettingsFile, ReadsWordingsAndPictureAddresses) {
    // One file with the cases that pin the reading rules.
    const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<wording fast="网速%s，相当于%s，快来测：%s" NORMAL="%s|%s|%s|%s" Url="http://site.test/"/>
<Url ID="3" VALUE="http://pic.test/3a.png"/>
<URL id="3" value="http://pic.test/3b.png"/>
<URL id="abc" value="http://pic.test/letters.png"/>
<URL id=" 7" value="http://pic.test/7.png"/>
<URL value="http://pic.test/no-id.png"/>
<URL id="9"/>
<URL id="99999999999" value="http://pic.test/big.png"/>
<URL id="-2" value="http://pic.test/图片.png"/>
<other fast="not a wording"/>
<WORDING url="http://site.test/again/"><URL id="5" value="http://pic.test/child.png"/></WORDING>
)";
    const std::string path = ksxtest::WriteTempFile("config.xml", xml);
    // Both objects live in the braced list until the loop ends, so one set of checks covers the
    // file route and the text route.
    for (const CSettingsFile& settings :
         {CSettingsFile(Wide(path)), CSettingsFile::FromXmlText(xml)}) {
        // The second WORDING carries just a url, so the fast and normal texts of the first one
        // stay.
        EXPECT_EQ(settings.GetFastWording(), L"网速%s，相当于%s，快来测：%s");
        EXPECT_EQ(settings.GetNormalWording(), L"%s|%s|%s|%s");
        EXPECT_EQ(settings.GetWordingUrl(), L"http://site.test/again/")
            << "a second WORDING overwrites what it sets";
        // The id is read as a number the way atoi does it, but with clamping: 99999999999 becomes
        // 2147483647. Id 9 has no value and id 4 is not in the file, and the caller gets the same
        // empty string for both.
        struct Case {
            int nId;
            const wchar_t* url;
        } cases[] = {
            {3, L"http://pic.test/3a.png"},            // the first URL of an id wins
            {0, L"http://pic.test/letters.png"},       // letters read as 0
            {7, L"http://pic.test/7.png"},             // leading blanks, as atoi
            {9, L""},                                  // no value: an empty address
            {2147483647, L"http://pic.test/big.png"},  // out of range: clamped
            {-2, L"http://pic.test/图片.png"},
            {5, L""},  // child elements are not read
            {4, L""},
        };
        for (const Case& c : cases)
            EXPECT_EQ(settings.GetUrlById(c.nId), c.url) << c.nId;
    }
}

TEST(SettingsFile, UrlWithoutIdBelongsToNoLevel) {
    // Without an id there is no level to file the address under, not even the
    // id of the element before it.
    CSettingsFile settings = CSettingsFile::FromXmlText(
        R"(<URL id="1" value="http://pic.test/1.png"/><URL value="http://pic.test/x.png"/>)"
        R"(<URL value="http://pic.test/y.png"/>)");
    EXPECT_EQ(settings.GetUrlById(1), L"http://pic.test/1.png");
    // A missing id differs from id="abc", which does read as 0.
    EXPECT_EQ(settings.GetUrlById(0), L"");
}

TEST(SettingsFile, MissingOrBadFileLeavesEverythingEmpty) {
    // Opens 100000 elements and closes none, so the reader has to give up on depth before its
    // stack runs out.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<WORDING fast=\"x\">";
    std::string binary;
    // Because 97 is odd, the sequence 3, 100, 197, 38 and so on visits all 256 byte values once in
    // every 256 steps. The 4096 bytes are thus 16 full rounds, zero bytes included, and the same
    // on each run.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 97 + 3) & 0xFF);
    // xml is a std::string because two inputs contain zero bytes. The UTF-16 row passes its length
    // of 14 for that reason: two mark bytes and six characters of two bytes each; without it the
    // text would end at the first zero.
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"truncated", R"(<WORDING fast="%s" url="http://site.test/"/><URL id="1" val)"},
        {"malformed", R"(<WORDING fast="%s" url=http://site.test/ />)"},
        {"binary", binary},
        {"nested too deeply", deep},
        {"UTF-16", std::string("\xFF\xFE<\0U\0R\0L\0/\0>\0", 14)},
    };
    // In the truncated row the WORDING is complete before the break, yet its values must be empty
    // too: an error anywhere discards the whole file, not just the part after it.
    for (const Case& c : cases) {
        ExpectEmpty(CSettingsFile::FromXmlText(c.xml), c.name);
        ExpectEmpty(CSettingsFile(Wide(ksxtest::WriteTempFile("config.xml", c.xml))), c.name);
    }
    // The path exists but names a directory, so a check for existence alone would not be enough to
    // reject it.
    const std::string folder = ksxtest::UniquePath("config.xml");
    std::filesystem::create_directory(folder);
    ExpectEmpty(CSettingsFile(Wide(folder)), "a folder");
    ExpectEmpty(CSettingsFile(Wide(ksxtest::UniquePath("missing.xml"))), "missing");
    ExpectEmpty(CSettingsFile(std::wstring()), "no path");
}

TEST(SettingsFile, ByteOrderMarkIsSkippedAndAFileOverOneMebibyteIsRefused) {
    CSettingsFile bom =
        CSettingsFile::FromXmlText("\xEF\xBB\xBF<WORDING url=\"http://site.test/\"/>");
    EXPECT_EQ(bom.GetWordingUrl(), L"http://site.test/");

    // Most of the file one comment, the settings at the end: read up to
    // 1 MiB, refused (as if missing) beyond.
    for (std::size_t size : {std::size_t{1000} << 10, std::size_t{1} << 20, std::size_t{24} << 20}) {
        // The sizes are 1024000, 1048576 and 25165824 bytes. The middle one is exactly the limit
        // and must still be read.
        SCOPED_TRACE(size);
        const std::string tail = " -->\n<URL id=\"15\" value=\"http://pic.test/15.png\"/>";
        std::string xml = "<!--";
        // The filler is what remains after the opening "<!--" and the tail, which makes the file
        // exactly size bytes long. Without that precision the case at the limit would prove
        // nothing.
        xml.append(size - xml.size() - tail.size(), '-').append(tail);
        CSettingsFile file(Wide(ksxtest::WriteTempFile("big-config.xml", xml)));
        EXPECT_EQ(file.GetUrlById(15), size <= (1u << 20) ? L"http://pic.test/15.png" : L"");
    }
}

TEST(SettingsFile, WordingsThatCannotBeFormattedAreLeftOut) {
    // nFields is the number of string arguments the formatting call will supply. Plain %s fields
    // up to that number and the literal %% pass; other conversions, a width, a length modifier or
    // a lone % at the end make the wording unusable.
    struct Case {
        const wchar_t* wording;
        int nFields;
        bool usable;
    } cases[] = {
        {L"网速%s，相当于%s，%s", 3, true},
        {L"%s %s", 4, true},  // fewer fields than arguments format only those
        {L"100%% %s", 3, true},
        {L"", 3, true},
        {L"%s%s%s%s", 3, false},  // a fourth field would read past the arguments
        {L"%d", 4, false},
        {L"%n", 4, false},
        {L"%ls", 4, false},
        {L"%5s", 4, false},
        {L"ends in %", 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSettingsFile::IsUsableWording(c.wording, c.nFields), c.usable)
            << ksx::WideToNarrow(c.wording);
    }
    // The same four fields are too many for the fast wording but fit the normal one. Each
    // attribute is judged by itself, so the refused fast text does not take its neighbours with
    // it.
    CSettingsFile settings = CSettingsFile::FromXmlText(
        R"(<WORDING fast="%s%s%s%s" normal="%s%s%s%s" url="http://site.test/%41"/>)"
        R"(<WORDING normal="%n"/>)");
    EXPECT_EQ(settings.GetFastWording(), L"");
    EXPECT_EQ(settings.GetNormalWording(), L"%s%s%s%s") << "a bad second one keeps the first";
    EXPECT_EQ(settings.GetWordingUrl(), L"http://site.test/%41") << "the url is no format";
}

TEST(SettingsFile, HostsAreBareHostNames) {
    // Attributes are checked one at a time across both elements. The first qzone has a path and is
    // dropped, then the second element supplies a good one; yurra is bad both times and stays
    // empty. A leading hyphen (site) and a colon without a port (forum) are refused as well.
    CSettingsFile settings = CSettingsFile::FromXmlText(
        R"(<hosts WEIBO="w.invalid" tencentweibo="t.invalid:8080" qzone="q.invalid/evil")"
        R"( yurra="y.invalid?x=1" site="-site.invalid" forum="f.invalid:"/>)"
        R"(<HOSTS qzone="q2.invalid" yurra="a@b.invalid" other="o.invalid"/>)");
    struct Case {
        ServiceHost host;
        const wchar_t* value;
    } cases[] = {
        {ServiceHost::Weibo, L"w.invalid"},
        {ServiceHost::TencentWeibo, L"t.invalid:8080"},
        {ServiceHost::QZone, L"q2.invalid"},  // a later good one stands
        {ServiceHost::Yurra, L""},            // '?' and '@' would change the address
        {ServiceHost::Site, L""},
        {ServiceHost::Forum, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings.GetHost(c.host), c.value) << static_cast<int>(c.host);
    // A port must be digits and not too long: 8080 passed above, while 123456 and 8x fail here.
    // Letters outside ASCII are refused too.
    for (const char* bad : {"", ".a", "a b", "a#b", "a/b", "a:123456", "a:8x", "网速.invalid"})
        EXPECT_FALSE(CSettingsFile::IsUsableHost(bad)) << bad;
}

// Continues two characters after each hit, so no field is counted twice. "%s|%s|%s|%s" gives hits
// at 0, 3, 6 and 9, hence 4.
int CountFields(const std::wstring& wording) {
    int n = 0;
    for (std::size_t i = wording.find(L"%s"); i != std::wstring::npos;
         i = wording.find(L"%s", i + 2)) {
        ++n;
    }
    return n;
}

TEST(SettingsFile, ShippedFileFitsTheSharingCode) {
    // Deliberately the config.xml the build puts beside the program.
    CSettingsFile settings;
    // Asks for the exact number of fields. IsUsableWording also accepts fewer, so loading alone
    // would not show that an argument had lost its place in the text.
    EXPECT_EQ(CountFields(settings.GetFastWording()), CSettingsFile::kFastWordingFields);
    EXPECT_EQ(CountFields(settings.GetNormalWording()), CSettingsFile::kNormalWordingFields);
    EXPECT_NE(settings.GetFastWording().find(L"网速"), std::wstring::npos);
    EXPECT_EQ(settings.GetWordingUrl().rfind(L"http://", 0), 0u);
    // Until real hosts are chosen the shipped ones resolve nowhere.
    for (ServiceHost host : {ServiceHost::Weibo, ServiceHost::TencentWeibo, ServiceHost::QZone,
                             ServiceHost::Yurra, ServiceHost::Site, ServiceHost::Forum}) {
        const std::wstring name = settings.GetHost(host);
        // The suffix is 8 characters long. A shorter name would make size() - 8 wrap around and
        // substr throw, so this check has to stop the test first.
        ASSERT_GT(name.size(), 8u) << static_cast<int>(host);
        EXPECT_EQ(name.substr(name.size() - 8), L".invalid") << static_cast<int>(host);
    }
    for (int nLevel = 0; nLevel < 16; ++nLevel) {
        const std::wstring url = settings.GetUrlById(nLevel);
        EXPECT_EQ(url.rfind(L"http://", 0), 0u) << "level " << nLevel;
        EXPECT_EQ(url.find(L' '), std::wstring::npos) << "level " << nLevel;
    }
}

}  // namespace
