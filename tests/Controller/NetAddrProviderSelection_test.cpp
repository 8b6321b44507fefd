// SPDX-License-Identifier: Apache-2.0
// Fastest-mirror selection: probe waves, the ranking rule, repeated waves
// while nothing answers, and probe threads that outlive their catalogue. The
// ranking runs against an injected probe; the real one only ever sees
// loopback mirrors from a test mirror file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"
#include "support/LogCapture.h"
#include "support/LoopbackGuard.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// Polls until pred holds; false after a generous bound so a fault fails the
// test instead of hanging it.
bool WaitUntil(const std::function<bool()>& pred) {
    // The condition is evaluated before the clock is read, so a pred that holds gives true even
    // after the deadline has passed. pred runs on the calling thread about once a millisecond and
    // takes its own locks, so the caller must not already hold one that pred needs.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the injected probe answers, and what it was asked. Shared with the
// probe threads, which may outlive the test's catalogue.
struct ProbeScript {
    // Guards the fields below while probe threads run. The tests read or write them without it
    // only when no probe is inside the script: before the catalogue is built, after its probes
    // have ended, or once every other owner is gone.
    std::mutex lock;
    std::condition_variable released;
    std::map<std::string, int> times;  // a host not listed fails (-1)
    std::vector<std::string> calls;
    bool blocked = false;                           // probes wait while this is set
    std::function<int(const std::string&)> answer;  // replaces times when set
    // Raised as the last step of a probe, whereas calls grows as its first, so the difference
    // between the two is the number of probes still inside.
    int returned = 0;

    // Counts probes that have entered, including those still held back by blocked. That lets a
    // test wait until all its probes are under way before it goes on.
    int Calls() {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(calls.size());
    }
    // The flag changes under the lock, so a probe that has just tested it and is about to sleep
    // can't miss the notification. All waiters are woken because a whole wave may be held at once.
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        blocked = false;
        released.notify_all();
    }
};

// The returned function owns a share of the script, so each copy of it keeps the script alive for
// its thread. It also makes the use count of the script tell how many copies of the probe are
// left.
NetAddrProvider::ProbeFunc ProbeFrom(const std::shared_ptr<ProbeScript>& script) {
    return [script](std::string host) {
        std::function<int(const std::string&)> answer;
        int nTime = -1;
        {
            std::unique_lock<std::mutex> guard(script->lock);
            script->calls.push_back(host);
            // Waiting gives up the lock, so the other probes of the wave can record their calls
            // while this one is held. When blocked is not set the wait returns at once.
            script->released.wait(guard, [&] { return !script->blocked; });
            // The answer and the time are read after the wait, so a probe that was held back uses
            // what the script says at its release, not at its start.
            answer = script->answer;
            auto it = script->times.find(host);
            if (it != script->times.end())
                nTime = it->second;
        }
        // The answer runs without the lock because it may sleep or wait for another probe's
        // result. If the lock were held here, that other probe could never get its own answer out.
        if (answer)
            nTime = answer(host);
        std::lock_guard<std::mutex> guard(script->lock);
        ++script->returned;
        return nTime;
    };
}

// A mirror file with one HTTP mirror per host, named m0, m1, ... by default.
std::wstring MirrorFile(int nCount) {
    // The elements stand side by side without a root element, since a wrapper would itself be read
    // as a mirror. For nCount 2 the file names m0 with path /p0/ and m1 with path /p1/, both with
    // file f, so a test can work out a whole record from its index.
    std::string xml;
    for (int i = 0; i < nCount; ++i) {
        xml += "<mirror host=\"m" + std::to_string(i) + "\" path=\"/p" + std::to_string(i) +
               "/\" file=\"f\"/>\n";
    }
    return ksx::NarrowToWide(ksxtest::WriteTempFile("mirror.xml", xml));
}

void WaitForProbes(const NetAddrProvider& catalogue) {
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but carries on
    // with its next line.
    ASSERT_TRUE(WaitUntil([&] { return catalogue.ProbesRunning() == 0; }));
}

// This is more than a read: while no mirror is known, the query starts another wave and so adds to
// the recorded calls. Tests that must not start one ask HasFastestMirror instead.
std::string FastestHost(NetAddrProvider& catalogue) {
    auto pInfo = std::make_shared<NetAddrInfo>();
    if (!catalogue.GetFastestMirror(pInfo))
        return "(none)";
    return pInfo->m_strHost;
}

// The hosts of the ranking every answer went into, fastest first.
std::vector<std::string> RankedHosts(const NetAddrProvider& catalogue) {
    std::vector<std::string> hosts;
    for (const MirrorProbe& probe : catalogue.GetRankedMirrors())
        hosts.push_back(probe.m_mirror.m_strHost);
    return hosts;
}

TEST(NetAddrProviderSelection, WithoutAFileTheBuiltInMirrorsAreProbed) {
    auto script = std::make_shared<ProbeScript>();
    // The path is only named and no file is written there, which is what makes the catalogue fall
    // back to its built-in list.
    NetAddrProvider catalogue(ksx::NarrowToWide(ksxtest::UniquePath("none.xml")),
                              ProbeFrom(script));
    WaitForProbes(catalogue);
    std::vector<std::string> expected;
    for (const NetAddrInfo& m : NetAddrProvider::BuiltInMirrors())
        expected.push_back(m.m_strHost);
    std::vector<std::string> calls = script->calls;
    // Probes run on their own threads and record their hosts in no fixed order, so both lists are
    // sorted. Comparing whole lists rather than sets also catches a host that was probed twice.
    std::sort(calls.begin(), calls.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected) << "one probe per built-in mirror, none of them twice";
    EXPECT_FALSE(catalogue.HasFastestMirror());
}

TEST(NetAddrProviderSelection, SmallestUsableTimeWins) {
    struct Case {
        const char* name;
        std::vector<int> times;  // of m0, m1, ...
        int winner;              // -1: nothing usable
        std::vector<std::string> ranking;
    } cases[] = {
        {"the smallest time, not the first mirror", {50, 10, 30}, 1, {"m1", "m2", "m0"}},
        {"failures and 0 ms take no part", {-1, 0, 25, 0}, 2, {"m2"}},
        {"1 ms counts", {0, 1}, 1, {"m1"}},
        {"nothing usable", {0, -1, 0}, -1, {}},
    };
    for (const Case& c : cases) {
        auto script = std::make_shared<ProbeScript>();
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            // The index becomes the host name: in the second case the times -1, 0, 25, 0 go to m0
            // to m3, and only m2 with 25 ms can be ranked.
            script->times["m" + std::to_string(i)] = c.times[i];
        }
        NetAddrProvider catalogue(MirrorFile(static_cast<int>(c.times.size())), ProbeFrom(script));
        WaitForProbes(catalogue);
        EXPECT_EQ(RankedHosts(catalogue), c.ranking) << c.name;
        ASSERT_EQ(catalogue.HasFastestMirror(), c.winner >= 0) << c.name;
        // Leaving here avoids the query below, which would start a new wave when nothing usable is
        // known.
        if (c.winner < 0)
            continue;
        auto pInfo = std::make_shared<NetAddrInfo>();
        ASSERT_TRUE(catalogue.GetFastestMirror(pInfo)) << c.name;
        const std::string n = std::to_string(c.winner);
        // The whole record is compared, not just the host, so a mix-up of path or file between
        // mirrors would show. With winner 1 the expected record is m1, /p1/, f.
        EXPECT_EQ(*pInfo, (NetAddrInfo{NetAddrInfo::kTypeHttp, "m" + n, "/p" + n + "/", "f"}))
            << c.name;
        // Checked after the query on purpose: with three mirrors the count must still be the three
        // calls of the constructor's wave.
        EXPECT_EQ(script->Calls(), static_cast<int>(c.times.size()))
            << c.name << ": an answered query starts no wave";
    }
}

TEST(NetAddrProviderSelection, AmongEqualTimesTheFirstFinishedStays) {
    // Each mirror in turn finishes first; the other answers the same time
    // only once the first one's answer is in.
    for (const std::string first : {"m0", "m1"}) {
        auto script = std::make_shared<ProbeScript>();
        // The constructor already starts the probes, so one may run before the catalogue's address
        // has been stored. Starting from null and loading atomically lets that probe keep polling
        // until the address is there.
        auto watched = std::make_shared<std::atomic<const NetAddrProvider*>>(nullptr);
        script->answer = [first, watched](const std::string& host) {
            if (host != first) {
                // The result is ignored: should the other mirror's answer never arrive, this probe
                // still returns 20 after the bound, and the comparison at the end decides.
                WaitUntil([&] {
                    const NetAddrProvider* c = watched->load();
                    return c != nullptr && c->HasFastestMirror();
                });
            }
            return 20;
        };
        NetAddrProvider catalogue(MirrorFile(2), ProbeFrom(script));
        watched->store(&catalogue);
        // The answer function looks at the catalogue through a raw pointer, so every probe has to
        // end before the catalogue leaves scope.
        WaitForProbes(catalogue);
        EXPECT_EQ(FastestHost(catalogue), first);
    }
}

TEST(NetAddrProviderSelection, QueryWithoutAnswerStartsAWaveAndWaitsForIt) {
    auto script = std::make_shared<ProbeScript>();
    NetAddrProvider catalogue(MirrorFile(3), ProbeFrom(script));
    WaitForProbes(catalogue);
    // Three calls from the constructor's wave, all failed because the script lists no host. No
    // probe is running now, so the answer can be swapped without the lock.
    ASSERT_EQ(script->Calls(), 3);
    ASSERT_FALSE(catalogue.HasFastestMirror());

    // The second wave answers well within the query's wait.
    script->answer = [](const std::string& host) {
        // The delay makes the result tell: a query that returned without waiting for its wave
        // would find no mirror yet.
        std::this_thread::sleep_for(50ms);
        return host == "m2" ? 40 : -1;
    };
    EXPECT_EQ(FastestHost(catalogue), "m2");
    // Three calls of the first wave plus three of the one the query started.
    EXPECT_EQ(script->Calls(), 6);
    WaitForProbes(catalogue);
}

TEST(NetAddrProviderSelection, WhileNothingAnswersEveryQueryStartsAWave) {
    auto script = std::make_shared<ProbeScript>();
    NetAddrProvider catalogue(MirrorFile(2), ProbeFrom(script));
    for (int nQuery = 1; nQuery <= 2; ++nQuery) {
        EXPECT_EQ(FastestHost(catalogue), "(none)");
        WaitForProbes(catalogue);
        // The constructor's wave makes two calls and each query adds two more, so the count is 4
        // after the first query and 6 after the second.
        EXPECT_EQ(script->Calls(), 2 * (nQuery + 1));
    }
    EXPECT_FALSE(catalogue.GetFastestMirror(nullptr));
}

TEST(NetAddrProviderSelection, LaterWavesOnlyReplaceTheBestByAFasterOne) {
    auto script = std::make_shared<ProbeScript>();
    script->times = {{"m0", 30}};
    NetAddrProvider catalogue(MirrorFile(2), ProbeFrom(script));
    WaitForProbes(catalogue);
    ASSERT_EQ(FastestHost(catalogue), "m0");

    // The waves build on each other because one catalogue lives through all of them. A host
    // missing from times fails in that wave but keeps its earlier time: m0 stays at 30 throughout,
    // while m1 gets 30, is not made worse by 45, and then takes the lead with 12.
    struct Wave {
        std::map<std::string, int> times;
        const char* best;
        // Each mirror once, by its smallest time; an equal time goes behind.
        std::vector<std::string> ranking;
    } waves[] = {
        {{{"m0", -1}, {"m1", -1}}, "m0", {"m0"}},  // failures never clear the best mirror
        {{{"m1", 30}}, "m0", {"m0", "m1"}},        // an equal time is not faster
        {{{"m1", 45}}, "m0", {"m0", "m1"}},
        {{{"m1", 12}}, "m1", {"m1", "m0"}},
    };
    for (const Wave& wave : waves) {
        {
            std::lock_guard<std::mutex> guard(script->lock);
            // The whole map is replaced, so times from the previous wave do not carry over into
            // this one.
            script->times = wave.times;
        }
        // A query would be answered from the known best mirror and probe nothing, so the wave has
        // to be started explicitly.
        catalogue.StartSelection();
        WaitForProbes(catalogue);
        EXPECT_EQ(FastestHost(catalogue), wave.best);
        EXPECT_EQ(RankedHosts(catalogue), wave.ranking) << wave.best;
    }
    EXPECT_FALSE(catalogue.GetFastestMirror(nullptr)) << "no record to copy into";
}

TEST(NetAddrProviderSelection, ProbesOutlivingTheirCatalogueStaySafe) {
    // The probes answer after their catalogue is gone, each a new best time,
    // so every one of them writes the selection state. Under AddressSanitizer
    // a write into freed memory ends the test.
    auto script = std::make_shared<ProbeScript>();
    // Set before the catalogue exists, because its constructor starts the probes at once and an
    // early one could otherwise answer while the catalogue is still alive.
    script->blocked = true;
    int nTime = 90;
    for (int i = 0; i < 8; ++i)
        script->times["m" + std::to_string(i)] = nTime--;
    {
        NetAddrProvider catalogue(MirrorFile(8), ProbeFrom(script));
        // All eight threads must be inside the probe before the scope ends, so that the catalogue
        // is destroyed with every probe still pending.
        ASSERT_TRUE(WaitUntil([&] { return script->Calls() == 8; }));
        EXPECT_EQ(catalogue.ProbesRunning(), 8);
    }
    // The probes are let go only after the destructor has returned. A destructor that waited for
    // its probes would therefore hang here.
    script->Release();
    // Each probe thread holds a copy of the probe; once all are gone every
    // thread has finished with the selection state too.
    EXPECT_TRUE(WaitUntil([&] { return script.use_count() == 1; }));
    // Read without the lock, which is fine once this test holds the last reference to the script.
    // Eight means that no probe was cut short.
    EXPECT_EQ(script->returned, 8);
}

// A scripted connect probe: rank per host, -1 for a host not listed.
struct ConnectScript {
    std::mutex lock;
    std::map<std::string, int> ranks;
    std::vector<std::string> calls;
};

// The host's entry decides everything: an unlisted host gets a default-built probe with no method
// set. The mirror itself is not filled in here, yet the tests expect it in the result, so the
// catalogue has to add it.
NetAddrProvider::MirrorProbeFunc ConnectFrom(const std::shared_ptr<ConnectScript>& script) {
    return [script](const NetAddrInfo& info) {
        std::lock_guard<std::mutex> guard(script->lock);
        script->calls.push_back(info.m_strHost);
        MirrorProbe probe;
        auto it = script->ranks.find(info.m_strHost);
        if (it != script->ranks.end()) {
            probe.m_method = MirrorProbe::Method::kTcpConnect;
            probe.m_nRankMs = it->second;
            // Places the finer time half a millisecond below the rank, as if the rank had been
            // rounded up: a rank of 5 gives 4500 microseconds.
            probe.m_nRoundTripUs = it->second * 1000LL - 500;
        }
        return probe;
    };
}

TEST(NetAddrProviderFallback, ConnectTimesRankOnlyWhenNoMirrorAnsweredTheEcho) {
    // echo feeds the first probe and connect the fallback. In the second case m2 wins with an echo
    // of 30 ms although m0 would connect in 1 ms, so the two kinds of time are never compared. In
    // the third, the 0 ms echo of m0 counts as a failure and all three mirrors are connected to,
    // m0 winning with 4.
    struct Case {
        const char* name;
        std::map<std::string, int> echo;
        std::map<std::string, int> connect;
        std::size_t nConnectCalls;
        const char* winner;  // nullptr: none
        MirrorProbe::Method method;
    } cases[] = {
        {"no echo: the fastest connect wins", {}, {{"m0", 5}, {"m1", 2}, {"m2", 9}}, 3, "m1",
         MirrorProbe::Method::kTcpConnect},
        {"one echo answers: no connect at all", {{"m2", 30}}, {{"m0", 1}}, 0, "m2",
         MirrorProbe::Method::kIcmp},
        {"a 0 ms echo is no answer", {{"m0", 0}}, {{"m0", 4}}, 3, "m0",
         MirrorProbe::Method::kTcpConnect},
        {"neither answers", {}, {}, 3, nullptr, MirrorProbe::Method::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<ProbeScript>();
        script->times = c.echo;
        auto connect = std::make_shared<ConnectScript>();
        connect->ranks = c.connect;
        // Has to exist before the catalogue, whose constructor starts the wave that writes the
        // expected line.
        ksxtest::LogCapture log;
        NetAddrProvider catalogue(MirrorFile(3), ProbeFrom(script), true, ConnectFrom(connect));
        WaitForProbes(catalogue);
        const std::string strLog = log.Finish();
        // Counted before any query. In the case where neither probe answers, a query would start a
        // second wave and change the number.
        EXPECT_EQ(connect->calls.size(), c.nConnectCalls);
        EXPECT_EQ(strLog.find("ranking 3 mirrors by TCP connect time") != std::string::npos,
                  c.nConnectCalls > 0)
            << strLog;
        MirrorProbe probe;
        ASSERT_EQ(catalogue.GetFastestProbe(&probe), c.winner != nullptr);
        if (c.winner == nullptr)
            continue;
        EXPECT_EQ(FastestHost(catalogue), c.winner);
        EXPECT_EQ(probe.m_mirror.m_strHost, c.winner);
        EXPECT_EQ(probe.m_method, c.method);
        // The rank must come from the map of the method that won: 2 from the connect times in the
        // first case, 30 from the echo times in the second.
        EXPECT_EQ(probe.m_nRankMs, c.method == MirrorProbe::Method::kIcmp ? c.echo.at(c.winner)
                                                                          : c.connect.at(c.winner));
    }
}

TEST(NetAddrProviderFallback, AnInjectedProbeAloneNeverConnects) {
    // No fallback named: the wave ends with the scripted failures, as the
    // tests of the window and the controller rely on.
    auto script = std::make_shared<ProbeScript>();
    ksxtest::LogCapture log;
    NetAddrProvider catalogue(MirrorFile(2), ProbeFrom(script));
    WaitForProbes(catalogue);
    EXPECT_FALSE(catalogue.HasFastestMirror());
    EXPECT_EQ(log.Finish().find("TCP connect"), std::string::npos);
    MirrorProbe probe;
    EXPECT_FALSE(catalogue.GetFastestProbe(&probe));
    // A failed lookup has to leave no method in the probe, so a caller can't take it for a
    // measurement.
    EXPECT_EQ(probe.m_method, MirrorProbe::Method::kNone);
}

// The controller's own wait: up to five queries, 200 ms apart.
bool WaitLikeTheController(NetAddrProvider& catalogue, std::chrono::milliseconds* pTaken) {
    // The clock starts after the catalogue has been built, so whatever its first wave achieved
    // before this call is not counted.
    const auto start = std::chrono::steady_clock::now();
    auto pInfo = std::make_shared<NetAddrInfo>();
    bool bFound = false;
    // A failed query is followed by a pause even on the last try, so five failures take at least
    // one second on top of what the queries themselves wait.
    for (int nTries = 5; nTries > 0 && !bFound; --nTries) {
        bFound = catalogue.GetFastestMirror(pInfo);
        if (!bFound)
            std::this_thread::sleep_for(200ms);
    }
    *pTaken = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return bFound;
}

TEST(NetAddrProviderFallback, WithoutIcmpAMeasurementStillFindsItsMirrorSoon) {
    struct Case {
        const char* name;
        ksxtest::NetNamespaceOptions options;
        bool bDropRights;
        const char* address;
        std::chrono::milliseconds bound;
    } cases[] = {
        // Refused sockets fail at once: the constructor's wave has connected
        // before the first query, or that query's wait covers it.
        {"ICMP refused", {}, true, "127.0.0.1", 1000ms},
        // A silent echo costs the receive time-out first.
        {"ICMP unanswered", {.ignoreEcho = true}, false, "127.0.0.2", 2500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These are filled in by the body through references and checked after it. If the body
        // stops early, bFound is still false and the test fails there.
        bool bFound = false;
        std::chrono::milliseconds taken{};
        MirrorProbe probe;
        std::string strHost;
        auto body = [&] {
            if (c.bDropRights) {
                ASSERT_TRUE(ksxtest::DropRawSocketRight());
            }
            ksxtest::LoopbackListener listener(16, c.address);
            strHost = listener.Host();
            // The second mirror sits on a port that refuses connections, so the listener is the
            // only one that can be found.
            const std::string path = ksxtest::WriteTempFile(
                "mirror.xml", "<m host=\"" + strHost + "\" path=\"/p/\" file=\"f\"/>" +
                                  "<m host=\"" + c.address + ":" +
                                  std::to_string(ksxtest::RefusingPort()) +
                                  "\" path=\"/p/\" file=\"f\"/>");
            NetAddrProvider catalogue(ksx::NarrowToWide(path), nullptr, false);
            bFound = WaitLikeTheController(catalogue, &taken);
            catalogue.GetFastestProbe(&probe);
            // The listener must outlive every probe of every wave.
            WaitForProbes(catalogue);
        };
        // Only the unanswered case needs an ICMP socket; the refused case gives up that right
        // itself. The skip stands outside the body because it returns from the function it is
        // written in, and here that has to be the test.
        if (!c.bDropRights && !ksxtest::CanOpenIcmpSocket())
            GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
        KSX_RUN_IN_NETNS(c.options, body);
        ASSERT_TRUE(bFound);
        EXPECT_LT(taken, c.bound);
        EXPECT_EQ(probe.m_mirror.m_strHost, strHost);
        EXPECT_EQ(probe.m_method, MirrorProbe::Method::kTcpConnect);
        EXPECT_GE(probe.m_nRoundTripUs, 0);
    }
}

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character further on, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(NetAddrProviderSharedWave, FiveCataloguesOfOneListProbeEachHostOnce) {
    // The echo goes unanswered, so the wave lasts its receive time-out and
    // every catalogue made meanwhile joins it; the fallback is shared too.
    if (!ksxtest::CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    std::string strLog;
    std::vector<MirrorProbe> probes;
    std::vector<std::string> hosts;
    auto body = [&] {
        // Declared before the catalogues, so the listeners are closed after the catalogues have
        // been destroyed and stay open for the connect fallback.
        std::vector<std::unique_ptr<ksxtest::LoopbackListener>> listeners;
        std::string xml;
        for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
            listeners.push_back(std::make_unique<ksxtest::LoopbackListener>(16, address));
            hosts.push_back(listeners.back()->Host());
            xml += "<m host=\"" + hosts.back() + "\" path=\"/p/\" file=\"f\"/>";
        }
        const std::wstring path = ksx::NarrowToWide(ksxtest::WriteTempFile("mirror.xml", xml));
        ksxtest::LogCapture log;
        std::vector<std::unique_ptr<NetAddrProvider>> catalogues;
        // All five are built in a row without waiting, so that the later ones appear while the
        // first one's wave is still waiting for its echoes.
        for (int i = 0; i < 5; ++i)
            catalogues.push_back(std::make_unique<NetAddrProvider>(path, nullptr, false));
        for (const auto& pCatalogue : catalogues) {
            WaitForProbes(*pCatalogue);
            MirrorProbe probe;
            pCatalogue->GetFastestProbe(&probe);
            probes.push_back(probe);
        }
        // The log is closed only after every catalogue's probes have ended. Closing it sooner
        // could hide a repeated probe.
        strLog = log.Finish();
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{.ignoreEcho = true}, body);
    for (const std::string& host : hosts) {
        const std::string address = host.substr(0, host.find(':'));
        EXPECT_EQ(CountOf(strLog, "Ping DoPing " + address + "("), 1u) << address << "\n" << strLog;
    }
    EXPECT_EQ(CountOf(strLog, "ranking 3 mirrors by TCP connect time"), 1u) << strLog;
    EXPECT_EQ(CountOf(strLog, "ProbeMirrorByConnect 127.0.0.2("), 1u) << strLog;
    ASSERT_EQ(probes.size(), 5u);
    for (const MirrorProbe& probe : probes) {
        EXPECT_EQ(probe.m_method, MirrorProbe::Method::kTcpConnect);
        // Connect times on loopback are too close to predict a winner, so each of the three
        // listeners is accepted.
        EXPECT_NE(std::find(hosts.begin(), hosts.end(), probe.m_mirror.m_strHost), hosts.end());
    }
}

TEST(NetAddrProviderFallback, AClosedPortIsNoMirror) {
    // Starts as true so that a body that stops early fails the check below instead of passing as
    // "no mirror found".
    bool bFound = true;
    std::string strLog;
    auto body = [&] {
        ASSERT_TRUE(ksxtest::DropRawSocketRight());
        const std::string path = ksxtest::WriteTempFile(
            "mirror.xml",
            "<m host=\"127.0.0.1:" + std::to_string(ksxtest::RefusingPort()) + "\" path=\"/\"/>");
        ksxtest::LogCapture log;
        NetAddrProvider catalogue(ksx::NarrowToWide(path), nullptr, false);
        WaitForProbes(catalogue);
        bFound = catalogue.GetFastestMirror(std::make_shared<NetAddrInfo>());
        // The query above found nothing and so started another wave. It has to end before the log
        // is closed and the catalogue goes away.
        WaitForProbes(catalogue);
        strLog = log.Finish();
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    EXPECT_FALSE(bFound);
    EXPECT_NE(strLog.find("ranking 1 mirrors by TCP connect time"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Error, code = 111"), std::string::npos) << strLog;
}

class NetAddrProviderRealProbe : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all.
        if (!ksxtest::CanOpenIcmpSocket())
            GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    }
    ksxtest::ScopedReportFile m_reports;
};

TEST_F(NetAddrProviderRealProbe, DefaultCatalogueFindsTheMirrorBesideTheProgram) {
    // The test mirror.xml beside every test binary names 127.0.0.1.
    NetAddrProvider catalogue;
    WaitForProbes(catalogue);
    auto pInfo = std::make_shared<NetAddrInfo>();
    ASSERT_TRUE(catalogue.GetFastestMirror(pInfo));
    EXPECT_EQ(NetAddrProvider::BuildURL(*pInfo), L"http://127.0.0.1/ubuntu/ls-lR.gz");
}

TEST_F(NetAddrProviderRealProbe, PortStaysInTheAddressButNotInThePing) {
    const std::string path = ksxtest::WriteTempFile(
        "mirror.xml", R"(<m type="FTP" host="127.0.0.1:2121" path="/pub/" file="ls-lR.gz"/>)");
    // Ping is passed as an injected probe with no fallback named, so a mirror can only be found
    // here through its echo and not by a connect to the port.
    NetAddrProvider catalogue(ksx::NarrowToWide(path), &NetAddrProvider::Ping);
    WaitForProbes(catalogue);
    auto pInfo = std::make_shared<NetAddrInfo>();
    ASSERT_TRUE(catalogue.GetFastestMirror(pInfo));
    EXPECT_EQ(NetAddrProvider::BuildURL(*pInfo), L"ftp://127.0.0.1:2121/pub/ls-lR.gz");
    std::vector<std::string> lines = m_reports.Lines();
    // One mirror and one answered wave make one report; the query adds none. The colon after the
    // address in the next check is part of the report's own text and not the start of the port,
    // which must not appear anywhere in the line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("text":{"2":"127.0.0.1:)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("2121"), std::string::npos) << lines[0];
}

TEST(NetAddrProviderGuard, OnlyLoopbackTargetsPass) {
    for (const NetAddrInfo& m : NetAddrProvider::BuiltInMirrors()) {
        EXPECT_FALSE(ksxtest::IsLoopbackProbeTarget(m.m_strHost.c_str())) << m.m_strHost;
    }
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},          {"127.255.3.4:8080", true},
        {"localhost", true},          {"", true},
        {"no-such.invalid", true},    {"127.1", false},
        {"128.0.0.1", false},         {"10.0.0.1", false},
        {"127.0.0.1.example", false}, {"example.com", false},
        {"invalid", false},           {"localhost.", false},
        {"::1", true},                {"[::1]:8080", true},
        {"[::1]", true},              {"fd00::1", false},
        {"[fd00::1]:8080", false},    {"::ffff:127.0.0.1", false},
        {"2001:db8::1", false},       {"[::2]", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ksxtest::IsLoopbackProbeTarget(c.host), c.allowed) << c.host;
}

// The guard below captures nothing, so it reaches the test's list through this global. It points
// to a local vector and may be used only while that test runs.
std::vector<std::string>* g_pGuarded = nullptr;

TEST(NetAddrProviderGuard, PingConsultsTheGuardBeforeResolving) {
    ksxtest::ScopedReportFile reports;
    std::vector<std::string> guarded;
    g_pGuarded = &guarded;
    NetAddrProvider::SetProbeGuard([](const char* host) {
        g_pGuarded->push_back(host);
        return false;
    });
    const int nTime = NetAddrProvider::Ping("127.0.0.1");
    // Puts the usual guard back right after the call, before the list it writes to goes out of
    // scope and before another test of this process can probe.
    ksxtest::InstallLoopbackGuard();
    EXPECT_EQ(nTime, -1);
    EXPECT_EQ(guarded, std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(reports.Lines().empty()) << "a refused probe is not reported";
}

// Runs a copy of this test program, beside a mirror file of the case's
// choosing, only as far as listing its tests.
int RunCopyBeside(const std::string* mirrorXml, std::string* output) {
    namespace fs = std::filesystem;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path dir = ksxtest::UniquePath("copy");
    // The copy gets a directory of its own, so the mirror file found beside it is the one written
    // here, or none at all when mirrorXml is null.
    fs::create_directory(dir);
    fs::copy_file(self, dir / "program");
    if (mirrorXml != nullptr)
        ksxtest::WriteFile((dir / "mirror.xml").string(), *mirrorXml);
    // The library path leads back to the original's directory, so shared libraries lying there are
    // still found by the copy. Both output streams are joined, so the refusal text is caught
    // whichever one it goes to.
    const std::string command = "LD_LIBRARY_PATH='" + self.parent_path().string() + "' '" +
                                (dir / "program").string() + "' --gtest_list_tests 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    // Reads until the program closes its output. Taking everything before pclose keeps the child
    // from blocking on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output->append(buffer, n);
    const int status = pclose(pipe);
    // A program ended by a signal gives -1, which matches none of the expected statuses, so a
    // crash can't pass for a refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetAddrProviderGuard, TestProgramsRefuseToRunBesideAnUnsafeMirrorFile) {
    struct Case {
        const char* name;
        // An empty optional means that no file is written at all, which is a different case from a
        // file without mirrors.
        std::optional<std::string> mirrorXml;
        int status;
    } cases[] = {
        {"no mirror file", std::nullopt, 2},
        {"a public mirror", R"(<m host="127.0.0.1"/><m host="mirrors.ustc.edu.cn"/>)", 2},
        {"a wrapper, which is one mirror without a host",
         R"(<mirrors><mirror host="127.0.0.1"/></mirrors>)", 2},
        {"loopback mirrors", R"(<m host="127.0.0.1"/><m host="127.0.0.2:8080"/>)", 0},
    };
    for (const Case& c : cases) {
        std::string output;
        const int status = RunCopyBeside(c.mirrorXml ? &*c.mirrorXml : nullptr, &output);
        EXPECT_EQ(status, c.status) << c.name << "\n" << output;
        // With status 0 the copy got as far as listing its tests, so there is no refusal text to
        // look for.
        if (c.status != 0) {
            EXPECT_NE(output.find("refusing to run tests"), std::string::npos) << output;
        }
    }
}

}  // namespace
