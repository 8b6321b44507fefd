// SPDX-License-Identifier: Apache-2.0
// The worldwide mirror list as shipped, the default list it joins, and the
// continents a ranking can be kept to. The list is only ever parsed here:
// every probe a test makes is refused beyond loopback, and these hosts are.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Controller/MirrorRegion.h"
#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "support/LoopbackGuard.h"
#include "support/TestEnv.h"

namespace {

// These tests check the shipped world list as data: it is parsed from its file, its entries are
// compared with the built-in list, and the results are passed through the joining, region filter
// and ranking of NetAddrProvider. Rankings use a probe function passed to the catalogue, which
// waits until no probe is running before it asks for the winner. The region a catalogue keeps to
// is static state of NetAddrProvider, so a test that sets it puts it back to kAny. The remaining
// tests use small hand-made lists, where order and dropped entries can be checked exactly.
const std::wstring kWorldList = ksx::NarrowToWide(KSX_WORLD_MIRROR_LIST);

std::vector<NetAddrInfo> WorldMirrors() {
    return NetAddrProvider::ReadMirrorFile(kWorldList);
}

TEST(WorldMirrors, ListManyUsableMirrorsOnEveryContinent) {
    const std::vector<NetAddrInfo> mirrors = WorldMirrors();
    ASSERT_GE(mirrors.size(), 30u);
    // Both lists together have to fit the limit, because the default list is the two of them
    // joined.
    EXPECT_LE(mirrors.size() + NetAddrProvider::BuiltInMirrors().size(),
              NetAddrProvider::kMaxMirrors);
    std::set<std::string> hosts;
    std::set<std::string> countries;
    std::map<MirrorRegion, int> perRegion;
    for (const NetAddrInfo& m : mirrors) {
        SCOPED_TRACE(m.m_strHost);
        EXPECT_TRUE(NetAddrProvider::IsUsableMirror(m));
        EXPECT_EQ(m.m_nType, NetAddrInfo::kTypeHttp);
        EXPECT_EQ(m.m_strFile, "ls-lR.gz");
        // insert() reports false for a host already in the set, so a second entry fails here even
        // when its path or file differs.
        EXPECT_TRUE(hosts.insert(m.m_strHost).second) << "listed twice";
        const MirrorRegion region = CountryRegion(m.m_strCountry);
        // kAny is what CountryRegion gives for an empty or unknown code, so a mistyped country
        // fails here.
        EXPECT_NE(region, MirrorRegion::kAny) << "country " << m.m_strCountry;
        countries.insert(m.m_strCountry);
        ++perRegion[region];
        // The guard refuses it, so no test can ever probe it for real.
        EXPECT_FALSE(ksxtest::IsLoopbackProbeTarget(m.m_strHost.c_str()));
    }
    EXPECT_GE(countries.size(), 15u);
    for (MirrorRegion region : {MirrorRegion::kAfrica, MirrorRegion::kAsia, MirrorRegion::kEurope,
                                MirrorRegion::kNorthAmerica, MirrorRegion::kSouthAmerica,
                                MirrorRegion::kOceania}) {
        // operator[] creates a missing region with a count of 0, so a continent without mirrors
        // fails the comparison like one with too few.
        EXPECT_GE(perRegion[region], 3) << MirrorRegionName(region);
    }
    // Joining keeps each host once, so a world entry that repeats a built-in host would be dropped
    // from the joined list without notice.
    for (const NetAddrInfo& m : NetAddrProvider::BuiltInMirrors())
        EXPECT_EQ(hosts.count(m.m_strHost), 0u) << m.m_strHost << " is a built-in mirror";
}

TEST(WorldMirrors, EveryEntryNamesTheListItWasTakenFrom) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(KSX_WORLD_MIRROR_LIST), tinyxml2::XML_SUCCESS);
    int nEntries = 0;
    // The mirrors are top-level elements with no root around them, so the walk goes over the
    // document's own children.
    for (const tinyxml2::XMLElement* e = doc.FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        ++nEntries;
        // tinyxml2 drops the white space between elements by default, so the previous sibling is
        // the comment itself even when it stands on a line of its own. One comment cannot serve
        // two mirrors in a row: the second would have an element before it.
        const tinyxml2::XMLNode* previous = e->PreviousSibling();
        const tinyxml2::XMLComment* comment =
            previous != nullptr ? previous->ToComment() : nullptr;
        // This has to be an ASSERT, since the next checks dereference the comment.
        ASSERT_NE(comment, nullptr) << e->Attribute("host");
        EXPECT_NE(std::string(comment->Value()).find("from "), std::string::npos)
            << e->Attribute("host");
        EXPECT_NE(std::string(comment->Value()).find("https://"), std::string::npos)
            << e->Attribute("host");
    }
    // Equal counts show that the reader skips no entry of the shipped file.
    EXPECT_EQ(static_cast<std::size_t>(nEntries), WorldMirrors().size());
}

TEST(WorldMirrors, ACatalogueRanksThemWithAnInjectedProbeOnly) {
    // The probe stands in for the network: the mirror it makes nearest wins.
    const std::vector<NetAddrInfo> mirrors = WorldMirrors();
    ASSERT_FALSE(mirrors.empty());
    // With 30 mirrors this is index 15. Taken from the middle, the winner can't come out first
    // merely because the file order was kept.
    const std::string nearest = mirrors[mirrors.size() / 2].m_strHost;
    NetAddrProvider catalogue(
        kWorldList, [nearest](std::string host) { return host == nearest ? 12 : 180; }, false);
    auto pInfo = std::make_shared<NetAddrInfo>();
    // The probes run in the background. The wait ends as soon as none is left and gives up after
    // 2000 steps of 5 ms, about 10 s, so a stuck probe fails the test instead of hanging it.
    for (int i = 0; i < 2000 && catalogue.ProbesRunning() != 0; ++i)
        Sleep(5);
    ASSERT_TRUE(catalogue.GetFastestMirror(pInfo));
    EXPECT_EQ(pInfo->m_strHost, nearest);
    EXPECT_FALSE(pInfo->m_strCountry.empty());
    EXPECT_EQ(catalogue.GetWaveList()->size(), mirrors.size());
}

TEST(WorldMirrors, TheBuildTreeHasNoWorldListSoTestsKeepTheBuiltInOnes) {
    // Installed, the programs find share/orlspeedtest/world.xml two folders
    // up; a test binary finds none, and a catalogue's default is the
    // built-in list alone (which the guard refuses too).
    const std::wstring path = NetAddrProvider::GetWorldMirrorPath();
    EXPECT_NE(path.find(L"share/orlspeedtest/world.xml"), std::wstring::npos);
    EXPECT_TRUE(NetAddrProvider::ReadMirrorFile(path).empty());
    EXPECT_EQ(*NetAddrProvider::DefaultMirrors(), NetAddrProvider::BuiltInMirrors());
}

TEST(WorldMirrors, JoiningListsKeepsTheOrderAndEachHostOnce) {
    const std::vector<NetAddrInfo> first = {{0, "a", "/", "f"}, {0, "b", "/", "f"}};
    // The second "b" has another path and file, so comparing whole entries below shows which of
    // the two was kept. The country on "c" shows that an entry is carried over complete.
    const std::vector<NetAddrInfo> second = {{0, "b", "/x/", "g"}, {0, "c", "/", "f", "NZ"}};
    const std::vector<NetAddrInfo> joined = NetAddrProvider::JoinMirrorLists(first, second);
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[0].m_strHost, "a");
    EXPECT_EQ(joined[1], first[1]) << "the first list's entry stays";
    EXPECT_EQ(joined[2], second[1]);
}

TEST(MirrorRegion, CountriesMapToTheirContinent) {
    // Pairs such as PA and CO fix where North America ends and South America begins. Lower case is
    // accepted ("ke"), while a code of one or three letters gives kAny even if it starts like a
    // valid one.
    struct Case {
        const char* country;
        MirrorRegion region;
    } cases[] = {
        {"PT", MirrorRegion::kEurope},        {"ke", MirrorRegion::kAfrica},
        {"BR", MirrorRegion::kSouthAmerica},  {"MX", MirrorRegion::kNorthAmerica},
        {"PA", MirrorRegion::kNorthAmerica},  {"CO", MirrorRegion::kSouthAmerica},
        {"NZ", MirrorRegion::kOceania},       {"NC", MirrorRegion::kOceania},
        {"CN", MirrorRegion::kAsia},          {"IL", MirrorRegion::kAsia},
        {"RU", MirrorRegion::kEurope},        {"EG", MirrorRegion::kAfrica},
        {"", MirrorRegion::kAny},             {"XX", MirrorRegion::kAny},
        {"DEU", MirrorRegion::kAny},          {"D", MirrorRegion::kAny},
        // Two letters of neighbouring codes never make a code.
        {"OB", MirrorRegion::kAny},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountryRegion(c.country), c.region) << "'" << c.country << "'";
}

TEST(MirrorRegion, NamesReadBackAndOthersAreRefused) {
    for (MirrorRegion region :
         {MirrorRegion::kAny, MirrorRegion::kAfrica, MirrorRegion::kAsia, MirrorRegion::kEurope,
          MirrorRegion::kNorthAmerica, MirrorRegion::kSouthAmerica, MirrorRegion::kOceania}) {
        // For every region but kAny a parse that left this untouched would fail the comparison.
        // For kAny only the returned true proves the parse.
        MirrorRegion parsed = MirrorRegion::kAny;
        ASSERT_TRUE(ParseMirrorRegion(MirrorRegionName(region), &parsed));
        EXPECT_EQ(parsed, region);
    }
    MirrorRegion parsed = MirrorRegion::kEurope;
    EXPECT_TRUE(ParseMirrorRegion("North America", &parsed));
    EXPECT_EQ(parsed, MirrorRegion::kNorthAmerica);
    // The match is exact: neither an abbreviation nor a trailing space is accepted.
    for (const char* text : {"", "eu", "europe ", "antarctica"})
        EXPECT_FALSE(ParseMirrorRegion(text, &parsed)) << text;
}

TEST(MirrorRegion, ARegionKeepsItsMirrorsInOrderAndDropsThoseWithoutACountry) {
    // "nowhere" has no country and so appears only under kAny. "pt" in lower case has to count as
    // Portugal, next to "PT".
    const std::vector<NetAddrInfo> mirrors = {
        {0, "lisbon", "/", "f", "PT", "Lisbon"},
        {0, "nowhere", "/", "f"},
        {0, "nairobi", "/", "f", "KE"},
        {0, "porto", "/", "f", "pt"},
    };
    struct Case {
        MirrorRegion region;
        std::vector<std::string> hosts;
    } cases[] = {
        {MirrorRegion::kAny, {"lisbon", "nowhere", "nairobi", "porto"}},
        {MirrorRegion::kEurope, {"lisbon", "porto"}},
        {MirrorRegion::kAfrica, {"nairobi"}},
        {MirrorRegion::kOceania, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> hosts;
        for (const NetAddrInfo& m : NetAddrProvider::MirrorsInRegion(mirrors, c.region))
            hosts.push_back(m.m_strHost);
        EXPECT_EQ(hosts, c.hosts) << MirrorRegionName(c.region);
    }
    // The world list holds mirrors for every region, the built-in list
    // only for Asia.
    const std::vector<NetAddrInfo> world = WorldMirrors();
    EXPECT_FALSE(NetAddrProvider::MirrorsInRegion(world, MirrorRegion::kOceania).empty());
    EXPECT_TRUE(
        NetAddrProvider::MirrorsInRegion(NetAddrProvider::BuiltInMirrors(), MirrorRegion::kEurope)
            .empty());
}

TEST(MirrorRegion, CataloguesMadeWhileARegionIsSetRankOnlyItsMirrors) {
    const std::string path = ksxtest::WriteTempFile(
        "mirror.xml", R"(<m host="a.invalid" path="/" country="JP"/>)"
                      R"(<m host="b.invalid" path="/" country="AR"/>)"
                      R"(<m host="c.invalid" path="/" country="CL"/>)");
    // The region is read when a catalogue is constructed. The two made here keep to South America,
    // AR and CL, even after the reset below.
    NetAddrProvider::SetRegion(MirrorRegion::kSouthAmerica);
    NetAddrProvider south(ksx::NarrowToWide(path), [](std::string) { return -1; }, false);
    NetAddrProvider other(ksx::NarrowToWide(path), [](std::string) { return -1; }, false);
    // No ASSERT may come between setting the region and this line: leaving early would keep the
    // region set for the tests that follow in the same process.
    NetAddrProvider::SetRegion(MirrorRegion::kAny);
    NetAddrProvider all(ksx::NarrowToWide(path), [](std::string) { return -1; }, false);
    // Both mirrors are listed although the probe gives -1 for each, so the size shows the effect
    // of the region and not of the answers.
    ASSERT_EQ(south.GetWaveList()->size(), 2u);
    EXPECT_EQ(south.GetWaveList()->at(0).m_strHost, "b.invalid");
    // This compares the pointers, not the entries: two equal but separate lists would fail.
    EXPECT_EQ(south.GetWaveList(), other.GetWaveList()) << "one list shared by the catalogues";
    EXPECT_EQ(all.GetWaveList()->size(), 3u);
    EXPECT_EQ(south.LoadMirrorList()->size(), 3u) << "the file's own list is not changed";
}

}  // namespace
