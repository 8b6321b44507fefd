// SPDX-License-Identifier: Apache-2.0
// The mirror list: reading mirror.xml, the built-in list, download addresses
// and the host name a probe resolves. Nothing here touches the network.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

constexpr int kHttp = NetAddrInfo::kTypeHttp;
constexpr int kFtp = NetAddrInfo::kTypeFtp;

std::wstring Wide(const std::string& s) {
    return ksx::NarrowToWide(s);
}

// Prints a list for failure messages. The quotes make empty values and surrounding blanks visible.
std::string Describe(const std::vector<NetAddrInfo>& list) {
    std::string out;
    for (const NetAddrInfo& m : list) {
        out += "{" + std::to_string(m.m_nType) + " '" + m.m_strHost + "' '" + m.m_strPath + "' '" +
               m.m_strFile + "'} ";
    }
    return out;
}

// Each top-level element becomes one mirror whatever its name, and missing attributes stay empty,
// so the parser itself does not judge whether a mirror is usable. A type of "ftp" in any case
// gives FTP; "sftp", or "ftp " with a trailing blank, gives HTTP.
TEST(NetAddrProviderMirrorList, ReadsTopLevelElements) {
    struct Case {
        const char* name;
        std::string xml;
        std::vector<NetAddrInfo> expected;
    } cases[] = {
        {"capital FTP gives one FTP mirror",
         R"(<mirror type="FTP" host="127.0.0.5" path="/pub/" file="ls-lR.gz"/>)",
         {{kFtp, "127.0.0.5", "/pub/", "ls-lR.gz"}}},
        {"attribute names in any case, others ignored",
         R"(<m HoSt="h1" PATH="/p/" File="f" TYPE="Http" weight="9"/>)",
         {{kHttp, "h1", "/p/", "f"}}},
        {"type values other than ftp give HTTP",
         R"(<a type="fTp" host="1"/><b type="sftp" host="2"/><c type="ftp " host="3"/>)"
         R"(<d type="" host="4"/>)",
         {{kFtp, "1", "", ""}, {kHttp, "2", "", ""}, {kHttp, "3", "", ""}, {kHttp, "4", "", ""}}},
        {"no type and missing attributes still give an entry",
         R"(<m host="only-host"/><n/>)",
         {{kHttp, "only-host", "", ""}, {kHttp, "", "", ""}}},
        {"a wrapper element is one mirror; its children are not read",
         R"(<mirrors><mirror host="127.0.0.1" path="/ubuntu/" file="ls-lR.gz"/></mirrors>)",
         {{kHttp, "", "", ""}}},
        {"element names are not looked at; order is kept",
         R"(<?xml version="1.0"?><!-- c --><zeta host="z"/><alpha host="a"/><mirror host="m"/>)",
         {{kHttp, "z", "", ""}, {kHttp, "a", "", ""}, {kHttp, "m", "", ""}}},
        {"the last of two spellings of one attribute wins",
         R"(<m host="first" HOST="second"/>)",
         {{kHttp, "second", "", ""}}},
        {"a UTF-8 byte order mark is skipped",
         "\xEF\xBB\xBF<m host=\"bom\" path=\"/\" file=\"x\"/>",
         {{kHttp, "bom", "/", "x"}}},
        {"entities are decoded, values kept as written",
         R"(<m host=" spaced " path="/a&amp;b/" file="&#x6c;s"/>)",
         {{kHttp, " spaced ", "/a&b/", "ls"}}},
    };
    for (const Case& c : cases) {
        std::vector<NetAddrInfo> got = NetAddrProvider::ParseMirrorList(c.xml);
        EXPECT_EQ(got, c.expected) << c.name << ": " << Describe(got);
        // The file reader sees the same list.
        const std::string path = ksxtest::WriteTempFile("mirror.xml", c.xml);
        // Reading from disk must add nothing of its own, so the file is held to the same
        // expectation as the text.
        EXPECT_EQ(NetAddrProvider::ReadMirrorFile(Wide(path)), c.expected) << c.name;
    }
}

// Malformed text voids the whole list, not just the broken part: the case truncated in an
// attribute starts with a complete mirror, and still none is returned.
TEST(NetAddrProviderMirrorList, BadInputYieldsNoMirror) {
    // A hundred thousand open tags. The parser has to give up at its own depth limit before the
    // nesting can exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<m host=\"x\">";
    // 131 is odd, so each run of 256 steps yields every byte value once. The 4096 bytes thus hold
    // each value 16 times, NUL included.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131 + 7) & 0xFF);
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"blanks only", " \n\t "},
        {"a declaration and a comment only", "<?xml version=\"1.0\"?><!-- nothing -->"},
        {"text only", "127.0.0.1 /ubuntu/ ls-lR.gz"},
        {"truncated in an attribute", R"(<m host="127.0.0.1"/><m host="127.0)"},
        {"unclosed element", R"(<m host="127.0.0.1">)"},
        {"mismatched end tag", R"(<a host="1"></b>)"},
        {"attribute without quotes", R"(<m host=127.0.0.1/>)"},
        {"binary", binary},
        {"nested far deeper than the parser allows", deep},
        {"UTF-16 with its byte order mark",
         std::string("\xFF\xFE<\0m\0 \0h\0o\0s\0t\0=\0\"\0a\0\"\0/\0>\0", 24)},
    };
    // The UTF-16 case is built with an explicit length because its text holds NUL bytes, at which
    // a plain C string would end.
    for (const Case& c : cases) {
        EXPECT_TRUE(NetAddrProvider::ParseMirrorList(c.xml).empty()) << c.name;
    }
}

TEST(NetAddrProviderMirrorList, FileThatCannotBeReadYieldsNoMirror) {
    // A folder with the name of a mirror file: the path exists, but there is no content to read
    // from it.
    const std::string folder = ksxtest::UniquePath("mirror.xml");
    std::filesystem::create_directory(folder);
    // An empty path, a missing file and a folder give the same empty list, so a caller does not
    // have to tell them apart.
    for (const std::string& path : {std::string(), ksxtest::UniquePath("missing.xml"), folder}) {
        EXPECT_TRUE(NetAddrProvider::ReadMirrorFile(Wide(path)).empty()) << path;
    }
}

TEST(NetAddrProviderMirrorList, LongFilesAreCappedAndHugeOnesRefused) {
    // Up to 1 MiB of mirrors: read, but only the first kMaxMirrors become
    // mirrors, so a wave never starts a thread per line. Beyond: no mirror.
    const std::string line = "<mirror host=\"127.0.0.1\" path=\"/ubuntu/\" file=\"ls-lR.gz\"/>\n";
    for (std::size_t limit : {std::size_t{1} << 20, std::size_t{20} << 20}) {
        std::string xml;
        // Whole lines are added while they still fit, so the file stays within the limit and
        // remains well formed.
        while (xml.size() + line.size() <= limit)
            xml += line;
        // The loop stops when one more line would not fit, so adding that line makes the file
        // larger than the limit by less than a line.
        if (limit > (1u << 20))
            xml += line;
        const std::string path = ksxtest::WriteTempFile("long-mirror.xml", xml);
        std::vector<NetAddrInfo> list = NetAddrProvider::ReadMirrorFile(Wide(path));
        if (limit > (1u << 20)) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        // A line has 59 characters, so 1 MiB holds 17772 of them, and the list must be cut to the
        // cap. The cut is silent: the mirrors that are kept are returned as usual.
        ASSERT_EQ(list.size(), NetAddrProvider::kMaxMirrors);
        EXPECT_EQ(list.back(), (NetAddrInfo{kHttp, "127.0.0.1", "/ubuntu/", "ls-lR.gz"}));
    }

    // One value of many megabytes is kept as written.
    const std::string host(8u << 20, 'h');
    // Goes through the parser directly, because it is the length of a value that is tested here
    // and not the size of a file.
    std::vector<NetAddrInfo> list = NetAddrProvider::ParseMirrorList("<m host=\"" + host + "\"/>");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_strHost, host);
}

// The parser compares every pair of an element's attributes; an element
// with a hundred thousand of them is refused before it gets there.
TEST(NetAddrProviderMirrorList, AnElementWithTooManyAttributesIsRefusedAtOnce) {
    std::string many = "<m host=\"127.0.0.1\" path=\"/p/\" file=\"f\"";
    for (int i = 0; i < 100000; ++i)
        many += " a" + std::to_string(i) + "=''";
    // The closing mark makes the element well formed, so the refusal can come only from the number
    // of its attributes.
    EXPECT_TRUE(NetAddrProvider::ParseMirrorList(many + "/>").empty());
    // Quoted '=' and '>' and comments count nothing.
    std::string fine = "<!-- a=b a=b --><m host=\"127.0.0.1\" path=\"/p/?a=b>c=d\" file=\"f\"";
    // 250 more attributes make 253 with the first three, which is still accepted. Counting each
    // '=' in the text instead would give 507, as the comment, the path and the quoted values hold
    // 254 of their own.
    for (int i = 0; i < 250; ++i)
        fine += " a" + std::to_string(i) + "='x=y'";
    EXPECT_EQ(NetAddrProvider::ParseMirrorList(fine + "/>").size(), 1u);
}

// Returns once the catalogue has no probe running. There is no time limit, so it suits injected
// probes that return at once. Tests call it before they look at what the probes recorded.
void WaitForProbes(const NetAddrProvider& catalogue) {
    while (catalogue.ProbesRunning() > 0)
        std::this_thread::yield();
}

TEST(NetAddrProviderMirrorList, FileReplacesTheBuiltInList) {
    // The probe is injected: these catalogues rank nothing and send nothing.
    auto failing = [](std::string) { return -1; };
    // Made without the third argument, so falling back to the built-in list is allowed here,
    // unlike in the tests that pass false.
    NetAddrProvider withoutFile(Wide(ksxtest::UniquePath("none.xml")), failing);
    EXPECT_TRUE(withoutFile.LoadMirrorList()->empty());
    // LoadMirrorList reports what the file held, and GetWaveList what will be probed. They differ
    // when the file gives nothing and the built-in list steps in.
    EXPECT_EQ(*withoutFile.GetWaveList(), NetAddrProvider::BuiltInMirrors());

    const std::string path = ksxtest::WriteTempFile(
        "mirror.xml", R"(<m type="ftp" host="127.0.0.9" path="/pub/" file="f"/>)");
    NetAddrProvider withFile(Wide(path), failing);
    const std::vector<NetAddrInfo> expected = {{kFtp, "127.0.0.9", "/pub/", "f"}};
    EXPECT_EQ(*withFile.LoadMirrorList(), expected);
    EXPECT_EQ(*withFile.GetWaveList(), expected) << "the two lists are never merged";
    WaitForProbes(withoutFile);
    WaitForProbes(withFile);
}

// Entry 7 carries the whole address in its path and has no file, while the others split it in two.
// Joined, they must all give the same kind of address, so code that reads m_strFile has to expect
// it to be empty.
TEST(NetAddrProviderMirrorList, BuiltInListServesTheArchiveFileList) {
    const std::vector<NetAddrInfo>& list = NetAddrProvider::BuiltInMirrors();
    ASSERT_EQ(list.size(), 8u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const NetAddrInfo& m = list[i];
        EXPECT_EQ(m.m_nType, kHttp) << i;
        EXPECT_FALSE(m.m_strHost.empty()) << i;
        // No port and no slash, so a host can be put into an address as it stands.
        EXPECT_EQ(m.m_strHost.find_first_of(":/"), std::string::npos) << m.m_strHost;
        EXPECT_EQ(m.m_strPath, i < 7 ? "/ubuntu/" : "/ubuntu/ls-lR.gz") << i;
        EXPECT_EQ(m.m_strFile, i < 7 ? "ls-lR.gz" : "") << i;
        EXPECT_EQ(NetAddrProvider::BuildURL(m), Wide("http://" + m.m_strHost + "/ubuntu/ls-lR.gz"));
        // Compares each entry with those before it, which covers every pair once; a repeated host
        // would be probed twice in a wave.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(list[j].m_strHost, m.m_strHost);
    }
}

// Host, path and file are simply put one after the other behind the scheme. The type 7 shows that
// a value which is not FTP gives http. An '@' inside a path is harmless, because the slash before
// it has already ended the host.
TEST(NetAddrProviderMirrorList, BuildURLJoinsWithoutSeparators) {
    struct Case {
        NetAddrInfo info;
        std::wstring url;
    } cases[] = {
        {{kHttp, "127.0.0.1", "/ubuntu/", "ls-lR.gz"}, L"http://127.0.0.1/ubuntu/ls-lR.gz"},
        {{kFtp, "127.0.0.1:2121", "/pub/", "ls-lR.gz"}, L"ftp://127.0.0.1:2121/pub/ls-lR.gz"},
        {{kHttp, "h", "/ubuntu/ls-lR.gz", ""}, L"http://h/ubuntu/ls-lR.gz"},
        {{7, "h", "/", "f"}, L"http://h/f"},
        {{kHttp, "镜像.例子", "/路径/", "文件"}, L"http://镜像.例子/路径/文件"},
        {{kHttp, "[::1]:8080", "/p/", "f"}, L"http://[::1]:8080/p/f"},
        {{kHttp, "h", "/a@b/", "f.gz"}, L"http://h/a@b/f.gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetAddrProvider::BuildURL(c.info), c.url);
}

// Joined as they stand, these would make another host the download's
// (a path starting with '@' turns the mirror's host into user info) or
// change what is asked for: no address at all is built for them.
TEST(NetAddrProviderMirrorList, MirrorsThatWouldChangeTheAddressesHostGiveNoAddress) {
    // Each entry breaks a rule for the path, the file or the host, or holds bytes that are not
    // UTF-8. The literal with \xFF is split in two because a hex escape takes in as many hex
    // digits as follow it, and would swallow the 127.
    const NetAddrInfo cases[] = {
        {kHttp, "127.0.0.1", "@127.0.0.2/", "f"},
        {kHttp, "127.0.0.1", "ubuntu", "file"},
        {kHttp, "127.0.0.1", "", "f"},
        {kHttp, "127.0.0.1", "/p/", "a/b"},
        {kHttp, "127.0.0.1", "/p/", "f?x=1"},
        {kHttp, "127.0.0.1", "/p/", "f#x"},
        {kHttp, "127.0.0.1", "/p/", "u@h"},
        {kHttp, "127.0.0.1", "/p#x/", "f"},
        {kHttp, "127.0.0.1", "/p q/", "f"},
        {kHttp, "127.0.0.1", "/p\\/", "f"},
        {kHttp, "user@127.0.0.2", "/p/", "f"},
        {kHttp, "127.0.0.1/x", "/p/", "f"},
        {kHttp, "127.0.0.1:80:81", "/p/", "f"},
        {kHttp, "127.0.0.1:99999", "/p/", "f"},
        {kHttp, "127.0.0.1:", "/p/", "f"},
        {kHttp, "[::1", "/p/", "f"},
        {kHttp, "[::1]x", "/p/", "f"},
        {kHttp, "host name", "/p/", "f"},
        {kHttp, "-h", "/p/", "f"},
        {kHttp, "", "/p/", "f"},
        {kFtp, "127.0.0.1", "/pub/\r\nDELE x/", "f"},
        {kHttp, "\xBA\xFF" "127.0.0.1", "/p/", "f"},
        {kHttp, "127.0.0.1", "/p/", "f\xC3"},
    };
    for (const NetAddrInfo& info : cases) {
        // The check and the address must agree, so that a caller of BuildURL can take an empty
        // result as a refusal.
        EXPECT_FALSE(NetAddrProvider::IsUsableMirror(info)) << Describe({info});
        EXPECT_EQ(NetAddrProvider::BuildURL(info), L"") << Describe({info});
    }
}

// Each check of a usable address has its own words for a user.
TEST(NetAddrProviderMirrorList, ARefusedMirrorSaysWhy) {
    struct Case {
        NetAddrInfo mirror;
        const char* pszReason;
    };
    // Each refused mirror breaks a single rule, so the expected words do not depend on the order
    // of the checks. The first entry is a good one and gives an empty reason.
    const std::vector<Case> cases = {
        {{NetAddrInfo::kTypeHttp, "h", "/p/", "f"}, ""},
        {{NetAddrInfo::kTypeHttp, "", "/p/", "f"}, "the host is missing"},
        {{NetAddrInfo::kTypeHttp, "a b", "/p/", "f"},
         "host must be a host name or a bracketed IPv6 address, with an optional :port"},
        {{NetAddrInfo::kTypeHttp, "h", "p/", "f"}, "path must start with /"},
        {{NetAddrInfo::kTypeHttp, "h", "/p q/", "f"},
         "path must not hold spaces, control characters, \\ or #"},
        {{NetAddrInfo::kTypeHttp, "h", "/p/", "a/b"},
         "file must not hold spaces, control characters, \\ or any of / ? # @"},
        {{NetAddrInfo::kTypeHttp, "h", "/p\xff/", "f"}, "host, path and file must be valid UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetAddrProvider::WhyUnusable(c.mirror), c.pszReason) << c.mirror.m_strHost;
        // A mirror is usable exactly when there is no reason against it; this keeps the two
        // functions from drifting apart.
        EXPECT_EQ(NetAddrProvider::IsUsableMirror(c.mirror), *c.pszReason == 0);
    }
}

// Every wave probes the list the catalogue read when it was made: a file
// that changes or empties meanwhile changes nothing, and a catalogue told
// not to fall back never turns to the built-in public mirrors.
TEST(NetAddrProviderMirrorList, TheListIsReadOnceAndNeverBecomesTheBuiltInOne) {
    // Probes run on threads of their own, so the vector they share needs the lock.
    std::mutex lock;
    std::vector<std::string> probed;
    auto recording = [&](std::string host) {
        std::lock_guard<std::mutex> guard(lock);
        probed.push_back(host);
        // -1 is a failed probe, so no mirror becomes the fastest and GetFastestMirror has to
        // return false.
        return -1;
    };
    const std::string path = ksxtest::WriteTempFile(
        "mirror.xml", R"(<m host="127.0.0.9" path="/p/" file="f"/><m host="127.0.0.8" path="@127.0.0.7/" file="f"/>)");
    {
        NetAddrProvider catalogue(Wide(path), recording, false);
        WaitForProbes(catalogue);
        // The file is emptied after the first wave; reading it again would leave nothing to probe
        // and the count below would fall short.
        ksxtest::WriteFile(path, "");
        EXPECT_FALSE(catalogue.GetFastestMirror(std::make_shared<NetAddrInfo>()));
        WaitForProbes(catalogue);
        // A second catalogue of the same run sees the same list.
        NetAddrProvider another(Wide(path), recording, false);
        WaitForProbes(another);
        // The unusable mirror is still in the list and is left out when a wave starts, so the size
        // is 2 although one host is probed.
        EXPECT_EQ(another.LoadMirrorList()->size(), 2u);
    }
    // Three waves with one usable mirror each: the first catalogue's own, the one its
    // GetFastestMirror call starts, and the second catalogue's.
    EXPECT_EQ(probed, (std::vector<std::string>{"127.0.0.9", "127.0.0.9", "127.0.0.9"}))
        << "the unusable mirror is never probed";

    // The probes have been waited for and both catalogues are gone, so the vector can be cleared
    // without the lock.
    probed.clear();
    const std::string empty = ksxtest::WriteTempFile("mirror.xml", "<!-- none -->");
    // The false is what forbids the fallback: the file parses but lists no mirror, so the wave
    // list stays empty and the recording probe must not be called.
    NetAddrProvider told(Wide(empty), recording, false);
    WaitForProbes(told);
    EXPECT_TRUE(told.GetWaveList()->empty());
    EXPECT_FALSE(told.GetFastestMirror(std::make_shared<NetAddrInfo>()));
    WaitForProbes(told);
    EXPECT_TRUE(probed.empty());
}

// A bracketed IPv6 literal is probed as the address inside the brackets
// (before, "[::1]:8080" was handed to the resolver as it stands and never
// resolved).
TEST(NetAddrProviderMirrorList, ProbeHostNameDropsOnlyAPortAndBrackets) {
    struct Case {
        const char* host;
        const char* probed;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1"}, {"mirror.test:80", "mirror.test"},
        {"127.0.0.1", "127.0.0.1"},      {"host:", "host:"},
        {"host:8o", "host:8o"},          {"::1", "::1"},
        {"[::1]:8080", "::1"},           {"", ""},
        {"[fd00::1]", "fd00::1"},        {"[fd00::1", "[fd00::1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetAddrProvider::ProbeHostName(c.host), c.probed);
}

}  // namespace
