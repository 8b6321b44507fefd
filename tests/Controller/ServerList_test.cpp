// SPDX-License-Identifier: Apache-2.0
// Speed-test servers from a JSON server list and from mirror.xml's <server>
// elements, hostile entries included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controller/NetAddrProvider.h"
#include "Controller/ServerList.h"
#include "platform/TextConv.h"

namespace {

// Feeds JSON server lists and mirror.xml text to the two parsers and judges the resulting
// NetAddrInfo entries mainly by the addresses built from them. Download and Upload narrow those
// wide addresses, so the tables can hold plain char strings. The parsers treat a bad entry
// differently: ParseServerList drops it and puts a reason in the skipped list, while
// ParseMirrorList keeps a server with a bad download place, whose download address then comes out
// empty. An empty upload address means the server can be used for downloads but takes no uploads.
std::string Download(const NetAddrInfo& info) {
    return ksx::WideToNarrow(NetAddrProvider::BuildURL(info));
}
std::string Upload(const NetAddrInfo& info) {
    return ksx::WideToNarrow(NetAddrProvider::BuildUploadURL(info));
}

TEST(ServerList, ReadsEachEntryAsTheBackendsListThemAndSkipsHostileOnes) {
    // A dlURL without a query gains "?ckSize=100", one with a query gains "&ckSize=100", and one
    // that already names ckSize, as "garbage?ckSize=20" does, is kept as it stands. A bad or empty
    // ulURL costs the entry its upload address but not its place in the list, whereas a bad server
    // or dlURL drops the entry. In rows with a null download the upload column is not read.
    struct Case {
        const char* entry;
        const char* download;  // null: the entry is skipped
        const char* upload;
    } cases[] = {
        {R"({"name":"Home","server":"http://127.0.0.1:8080/","dlURL":"garbage.php",
             "ulURL":"empty.php","pingURL":"empty.php","getIpURL":"getIP.php"})",
         "http://127.0.0.1:8080/garbage.php?ckSize=100", "http://127.0.0.1:8080/empty.php"},
        {R"({"server":"//127.0.0.1:8080/speed","dlURL":"backend/garbage.php?cors=true",
             "ulURL":"backend/empty.php"})",
         "http://127.0.0.1:8080/speed/backend/garbage.php?cors=true&ckSize=100",
         "http://127.0.0.1:8080/speed/backend/empty.php"},
        {R"({"server":"https://[::1]:8443/","dlURL":"garbage?ckSize=20","ulURL":""})",
         "https://[::1]:8443/garbage?ckSize=20", ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"garbage.php","ulURL":"../../etc/x"})",
         "http://127.0.0.1/garbage.php?ckSize=100", ""},
        // Places that leave the base, or bases that are no server.
        {R"({"server":"http://127.0.0.1/","dlURL":"http://192.0.2.1/garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"//192.0.2.1/garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"/garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/a/","dlURL":"../garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"x/./garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"garbage.php#frag"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"garbage .php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":"garbage\r\nX: y"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":""})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/"})", nullptr, ""},
        {R"({"server":"http://user:pw@127.0.0.1/","dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1@192.0.2.1/","dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":"file:///etc/","dlURL":"passwd"})", nullptr, ""},
        {R"({"server":"ftp://127.0.0.1/","dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":"javascript:alert(1)//","dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":"http:///","dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/../","dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":42,"dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":["http://127.0.0.1/"],"dlURL":"garbage.php"})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/","dlURL":{"x":1}})", nullptr, ""},
        {R"({"server":"http://127.0.0.1/\u0000x/","dlURL":"garbage.php"})", nullptr, ""},
        {R"("http://127.0.0.1/")", nullptr, ""},
        {R"(null)", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Declared inside the loop so that the count of one below belongs to this entry alone.
        std::vector<std::string> skipped;
        const std::vector<NetAddrInfo> servers =
            ksx::ParseServerList(std::string("[") + c.entry + "]", &skipped);
        // Must come before the address checks: comparing a std::string with a null char pointer is
        // undefined.
        if (c.download == nullptr) {
            EXPECT_TRUE(servers.empty());
            // ASSERT rather than EXPECT, because the next line indexes the first element. A
            // failure here leaves the whole test, so later cases do not run.
            ASSERT_EQ(skipped.size(), 1u);
            // rfind with start 0 can match at the front alone, which makes this a prefix test.
            // Entries are numbered from 1, and each case is wrapped in brackets as a list of one.
            EXPECT_EQ(skipped[0].rfind("entry 1: ", 0), 0u) << skipped[0];
            continue;
        }
        ASSERT_EQ(servers.size(), 1u) << (skipped.empty() ? "" : skipped[0]);
        EXPECT_EQ(servers[0].m_nType, NetAddrInfo::kTypeServer);
        EXPECT_EQ(Download(servers[0]), c.download);
        EXPECT_EQ(Upload(servers[0]), c.upload);
    }
}

TEST(ServerList, WholeListsThatAreNoArrayOfServersYieldNone) {
    // An object outside an array is no list, and one trailing comma voids the good entry before
    // it. The 200000 nested brackets are balanced, so they test that depth neither exhausts the
    // stack nor yields servers.
    const std::string cases[] = {
        "",
        "{}",
        R"({"server":"http://127.0.0.1/","dlURL":"garbage.php"})",
        "[",
        R"([{"server":"http://127.0.0.1/","dlURL":"garbage.php"},])",
        std::string(200000, '[') + std::string(200000, ']'),
        "\xff\xfe[]",
    };
    for (const std::string& text : cases)
        EXPECT_TRUE(ksx::ParseServerList(text).empty()) << text.substr(0, 40);
}

TEST(ServerList, KeepsOrderNamesWithoutControlsAndABoundedCount) {
    // A UTF-8 byte order mark and a blank stand before the bracket; both LooksLikeServerList and
    // ParseServerList have to get past them.
    std::string text = "\xEF\xBB\xBF [";
    for (int i = 0; i < 100; ++i) {
        text += std::string(i ? "," : "") + R"({"name":"S)" + std::to_string(i) +
                R"(\u001b[31m","server":"http://127.0.0.1:)" + std::to_string(9000 + i) +
                R"(/","dlURL":"garbage.php","ulURL":"empty.php"})";
    }
    text += "]";
    ASSERT_TRUE(ksx::LooksLikeServerList(text));
    const std::vector<NetAddrInfo> servers = ksx::ParseServerList(text);
    // The 100 entries are cut to kMaxMirrors from the front, so index 3 still holds port 9000 + 3.
    // Its name loses the escape character alone and keeps the printable "[31m".
    ASSERT_EQ(servers.size(), NetAddrProvider::kMaxMirrors);
    EXPECT_EQ(servers[3].m_strHost, "127.0.0.1:9003");
    EXPECT_EQ(servers[3].m_strName, "S3[31m");
}

TEST(ServerList, MirrorXmlTakesServerElementsBesideMirrors) {
    // The upper-case SERVER shows that element names match in either case, and mirrors and servers
    // share one list in document order.
    const std::vector<NetAddrInfo> list = NetAddrProvider::ParseMirrorList(
        R"(<mirror host="127.0.0.1:8000" path="/d/" file="f.bin"/>
           <SERVER host="127.0.0.1:8080" name="Box"/>
           <server host="127.0.0.1:8081" path="/backend" download="garbage.php?x=1" upload=""/>
           <server host="127.0.0.1:8082" download="../../etc/passwd"/>)");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].m_nType, NetAddrInfo::kTypeHttp);
    EXPECT_EQ(Download(list[0]), "http://127.0.0.1:8000/d/f.bin");
    EXPECT_EQ(Upload(list[0]), "");  // a mirror takes no uploads
    EXPECT_EQ(list[1].m_nType, NetAddrInfo::kTypeServer);
    EXPECT_EQ(list[1].m_strName, "Box");
    // Without path, download and upload attributes the server gets the root path, garbage.php and
    // empty.php.
    EXPECT_EQ(Download(list[1]), "http://127.0.0.1:8080/garbage.php?ckSize=100");
    EXPECT_EQ(Upload(list[1]), "http://127.0.0.1:8080/empty.php");
    // The path "/backend" has no closing slash, so one is put in before the download name.
    EXPECT_EQ(Download(list[2]), "http://127.0.0.1:8081/backend/garbage.php?x=1&ckSize=100");
    // An upload attribute that is present but empty turns uploads off; it does not bring back the
    // empty.php default.
    EXPECT_EQ(Upload(list[2]), "");
    // Read, but never a download address: the catalogue skips it.
    EXPECT_EQ(Download(list[3]), "");
}

}  // namespace
