// SPDX-License-Identifier: Apache-2.0
#include "SpeedWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using ksxdl::SpeedWindow;

namespace {

struct Arrival {
    std::uint64_t ms;
    std::uint64_t bytes;
};

// The arrivals of a sender that keeps `rate` bytes per second for
// `seconds`, handing out each period's share in `pieces` arrivals 2 ms
// apart; with tailMs, the last tenth of each share comes that much later.
std::vector<Arrival> Shape(std::uint64_t rate, std::uint64_t periodMs, int pieces,
                           std::uint64_t tailMs = 0, std::uint64_t seconds = 10) {
    std::vector<Arrival> out;
    const std::uint64_t share = rate * periodMs / 1000;
    for (std::uint64_t start = 1000; start < 1000 + seconds * 1000; start += periodMs) {
        std::uint64_t held = tailMs > 0 ? share / 10 : 0;
        for (int i = 0; i < pieces; ++i) {
            out.push_back({start + 2 * static_cast<std::uint64_t>(i),
                           (share - held) / static_cast<std::uint64_t>(pieces)});
        }
        if (held > 0)
            out.push_back({start + tailMs, held});
    }
    return out;
}

// Feeds the arrivals and samples every 20 ms as the measurement's worker
// does, skipping the zeros, until a while before the sender stops (a
// measurement ends while bytes still flow); the mean of what it kept, and
// when the first reading came.
struct Sampled {
    double mean = 0;
    std::uint64_t firstReadingMs = 0;
    int kept = 0;
};

Sampled Sample(const std::vector<Arrival>& arrivals) {
    SpeedWindow w;
    Sampled s;
    double sum = 0;
    std::size_t next = 0;
    const std::uint64_t endMs = arrivals.back().ms - SpeedWindow::kMaxWindowMs;
    for (std::uint64_t now = 0; now <= endMs; now += 1) {
        while (next < arrivals.size() && arrivals[next].ms <= now) {
            w.Add(arrivals[next].ms, arrivals[next].bytes);
            ++next;
        }
        if (now % 20 != 0)
            continue;
        std::uint32_t speed = w.BytesPerSecond(now);
        if (speed == 0)
            continue;
        if (s.firstReadingMs == 0)
            s.firstReadingMs = now;
        sum += speed;
        ++s.kept;
    }
    s.mean = s.kept > 0 ? sum / s.kept : 0;
    return s;
}

// Whatever the shape of the sender, the kept samples average to the rate it
// keeps, and the first reading comes one window after the first byte.
TEST(SpeedWindowTest, EverySenderShapeAveragesToItsRate) {
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        std::uint64_t rate;
    } cases[] = {
        {"smooth, every 10 ms", Shape(100000, 10, 1), 100000},
        {"one burst a second", Shape(65536, 1000, 1), 65536},
        {"one burst a second in five pieces", Shape(1 << 20, 1000, 5), 1 << 20},
        {"five bursts a second", Shape(5 << 20, 200, 3), 5 << 20},
        {"a 2 MiB chunk every 95 ms", Shape(22 << 20, 95, 4), 22 << 20},
        {"a burst every 700 ms", Shape(300000, 700, 2), 300000},
        {"a burst every 1.5 s", Shape(300000, 1500, 2), 300000},
        {"a burst a second, a tenth held back 200 ms", Shape(1 << 20, 1000, 3, 200), 1 << 20},
        {"a burst a second, a tenth held back 40 ms", Shape(1 << 20, 1000, 3, 40), 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sampled s = Sample(c.arrivals);
        ASSERT_GT(s.kept, 0);
        EXPECT_NEAR(s.mean, static_cast<double>(c.rate), c.rate * 0.01);
        EXPECT_LE(s.firstReadingMs, c.arrivals.front().ms + 1520);
    }
}

TEST(SpeedWindowTest, NothingToMeasureBeforeAWindowHasPassed) {
    SpeedWindow w(1000, 400);
    EXPECT_EQ(w.BytesPerSecond(0), 0u);
    w.Add(100, 0);  // no bytes, no arrival
    EXPECT_EQ(w.BytesPerSecond(100), 0u);
    for (std::uint64_t t = 200; t < 1200; t += 10)
        w.Add(t, 1000);
    EXPECT_EQ(w.BytesPerSecond(1190), 0u);
    w.Add(1200, 1000);
    EXPECT_EQ(w.BytesPerSecond(1200), 100000u);
}

TEST(SpeedWindowTest, FollowsTheRecentRateNotTheAverageSinceTheStart) {
    SpeedWindow w;
    for (std::uint64_t t = 0; t <= 3000; t += 10)
        w.Add(t, 1000);  // 100 000 B/s
    EXPECT_EQ(w.BytesPerSecond(3000), 100000u);
    for (std::uint64_t t = 3010; t <= 5000; t += 10)
        w.Add(t, 100);  // then 10 000 B/s
    EXPECT_EQ(w.BytesPerSecond(5000), 10000u);
}

// A stream that stops reads 0 once nothing has come for the idle time. The
// next bytes read at once; the silence may be the sender's rhythm, so they
// are measured from the start of the run before it and the silence counts.
TEST(SpeedWindowTest, FallsToZeroOnceNothingHasComeForTheIdleTime) {
    SpeedWindow w(1000, 400);
    for (std::uint64_t t = 0; t <= 2000; t += 10)
        w.Add(t, 1000);
    EXPECT_EQ(w.BytesPerSecond(2000), 100000u);
    EXPECT_EQ(w.BytesPerSecond(2200), 80000u);  // the window still holds 800 ms of it
    EXPECT_GT(w.BytesPerSecond(2399), 0u);
    EXPECT_EQ(w.BytesPerSecond(2400), 0u);
    EXPECT_EQ(w.BytesPerSecond(9000), 0u);
    w.Add(2600, 1000);
    EXPECT_EQ(w.WindowMs(), 2600u);
    EXPECT_EQ(w.BytesPerSecond(2600), (200000u + 1000u) * 1000 / 2600);
    // A run that outlasts that rhythm is a stream again.
    for (std::uint64_t t = 2610; t <= 5300; t += 10)
        w.Add(t, 1000);
    EXPECT_EQ(w.WindowMs(), 1000u);
    EXPECT_EQ(w.BytesPerSecond(5300), 100000u);
}

// The engine sleeps until the speed next changes: between now and the time
// NextChangeMs names, the speed stays as it is, and at that time it has
// changed (or the speed stays for good).
TEST(SpeedWindowTest, TheNextChangeIsWhereTheSpeedChanges) {
    const std::vector<Arrival> shapes[] = {Shape(100000, 10, 1, 0, 3), Shape(65536, 1000, 1, 0, 3),
                                           Shape(300000, 700, 2, 0, 3),
                                           Shape(1 << 20, 1000, 3, 200, 3)};
    for (const auto& arrivals : shapes) {
        SpeedWindow w;
        std::size_t next = 0;
        for (std::uint64_t now = 0; now < arrivals.back().ms + 1500; ++now) {
            bool bArrived = false;
            while (next < arrivals.size() && arrivals[next].ms <= now) {
                w.Add(arrivals[next].ms, arrivals[next].bytes);
                ++next;
                bArrived = true;
            }
            if (!bArrived && now % 7 != 0)
                continue;
            std::uint64_t change = w.NextChangeMs(now);
            std::uint64_t nextArrival =
                next < arrivals.size() ? arrivals[next].ms : SpeedWindow::kNever;
            std::uint32_t speed = w.BytesPerSecond(now);
            std::uint64_t until = std::min(change, nextArrival);
            if (until == SpeedWindow::kNever)
                until = now + 3000;
            for (std::uint64_t t = now + 1; t < until; t += 13)
                ASSERT_EQ(w.BytesPerSecond(t), speed) << "at " << t << ", seen at " << now;
            if (change < nextArrival && change != SpeedWindow::kNever) {
                EXPECT_GT(change, now);
            }
        }
    }
}

TEST(SpeedWindowTest, AHugeRateIsCappedNotWrapped) {
    SpeedWindow w(1000, 400);
    for (std::uint64_t t = 0; t <= 1000; t += 1)
        w.Add(t, std::uint64_t{1} << 30);
    EXPECT_EQ(w.BytesPerSecond(1000), 0xFFFFFFFFu);
}

}  // namespace
