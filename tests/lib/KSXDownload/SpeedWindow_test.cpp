#include "SpeedWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using ksxdl::SpeedWindow;

namespace {

// Feeds a steady flow: bytesPerTick arriving every 10 ms from `from` to
// `until`, the way the engine reports a transfer.
void Flow(SpeedWindow& w, std::uint64_t& total, std::uint64_t from, std::uint64_t until,
          std::uint64_t bytesPerTick) {
    for (std::uint64_t t = from; t <= until; t += 10) {
        total += bytesPerTick;
        w.AddArrival(t, total);
    }
}

TEST(SpeedWindowTest, NothingToMeasureBeforeTwoArrivals) {
    SpeedWindow w(300);
    EXPECT_EQ(w.BytesPerSecond(0), 0u);
    w.AddArrival(5, 1000);  // the first bytes are the base, not a rate
    EXPECT_EQ(w.BytesPerSecond(5), 0u);
    w.AddArrival(5, 2000);  // the same millisecond is the same arrival
    EXPECT_EQ(w.BytesPerSecond(6), 0u);
    w.AddArrival(6, 2000);  // a total that did not grow is no arrival
    EXPECT_EQ(w.BytesPerSecond(7), 0u);
}

// A stream's start cannot be told from a burst handed over at once until it
// has lasted a window; then it reads live.
TEST(SpeedWindowTest, AStreamReadsOnceItHasLastedAWindow) {
    SpeedWindow w(300);
    std::uint64_t total = 0;
    Flow(w, total, 0, 290, 1000);
    EXPECT_EQ(w.BytesPerSecond(290), 0u);
    Flow(w, total, 300, 300, 1000);
    EXPECT_EQ(w.BytesPerSecond(300), 100000u);
}

TEST(SpeedWindowTest, ShowsTheRecentRateNotTheAverageSinceTheStart) {
    SpeedWindow w(300);
    std::uint64_t total = 0;
    Flow(w, total, 0, 2000, 1000);  // 100 000 B/s for two seconds
    EXPECT_NEAR(w.BytesPerSecond(2000), 100000u, 1000u);
    Flow(w, total, 2010, 3000, 100);  // then 10 000 B/s
    EXPECT_NEAR(w.BytesPerSecond(3000), 10000u, 500u);
}

TEST(SpeedWindowTest, FallsToZeroOneWindowAfterTheLastByte) {
    SpeedWindow w(300);
    std::uint64_t total = 0;
    Flow(w, total, 0, 1000, 1000);
    EXPECT_NEAR(w.BytesPerSecond(1000), 100000u, 1000u);
    // A stream that stops fades like a window of fixed length...
    EXPECT_NEAR(w.BytesPerSecond(1150), 50000u, 1000u);
    EXPECT_GT(w.BytesPerSecond(1299), 0u);
    // ...and is 0 one window after its last byte.
    EXPECT_EQ(w.BytesPerSecond(1300), 0u);
    total += 1000;
    w.AddArrival(1500, total);  // data again after the pause
    EXPECT_EQ(w.BytesPerSecond(1500), 1000u * 1000 / 300);
}

// A sender that meters in whole seconds delivers each second's share in a
// burst, sometimes cut into a few pieces by the socket. Whatever the burst
// period and however it is cut, every reading that is not 0 shows the rate
// the sender keeps, not the burst's speed.
TEST(SpeedWindowTest, BurstsReadAtTheRateTheSenderKeeps) {
    struct Case {
        const char* name;
        std::uint64_t periodMs;
        std::uint64_t burstBytes;
        int pieces;  // the burst arrives in this many 10 ms ticks
    } cases[] = {
        {"64 KB/s in one piece", 1000, 65536, 1},
        {"1 MB/s in three pieces", 1000, 1 << 20, 3},
        {"a burst every 1.2 s", 1200, 120000, 2},
        {"a burst every 200 ms", 200, 4 << 20, 1},
        // A window's start falls inside a burst: the base is its end.
        {"a burst every 95 ms in three pieces", 95, 3 << 20, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeedWindow w(300);
        const double truth = static_cast<double>(c.burstBytes) * 1000.0 / c.periodMs;
        std::uint64_t total = 0;
        int nonZero = 0;
        std::vector<std::uint64_t> arrivals;
        for (std::uint64_t start = 0; start < 10000; start += c.periodMs) {
            for (int i = 0; i < c.pieces; ++i)
                arrivals.push_back(start + 10 * static_cast<std::uint64_t>(i));
        }
        std::size_t next = 0;
        for (std::uint64_t now = 0; now < 10000; now += 20) {
            while (next < arrivals.size() && arrivals[next] <= now) {
                total += c.burstBytes / static_cast<std::uint64_t>(c.pieces);
                w.AddArrival(arrivals[next++], total);
            }
            std::uint32_t speed = w.BytesPerSecond(now);
            if (now < c.periodMs) {
                // Only the first burst so far: it is the base.
                EXPECT_EQ(speed, 0u) << "at " << now;
                continue;
            }
            if (speed == 0)
                continue;
            ++nonZero;
            EXPECT_NEAR(speed, truth, truth * 0.02) << "at " << now;
        }
        EXPECT_GT(nonZero, 0);
    }
}

// A steady stream that stalls now and then (a lost packet, a busy link) has
// its pauses counted: its readings average to the bytes it delivered over
// the time it took, not to the speed between the pauses.
TEST(SpeedWindowTest, PausesInAStreamCount) {
    struct Case {
        const char* name;
        std::uint64_t flowMs;   // the stream flows this long
        std::uint64_t pauseMs;  // then pauses this long, again and again
    } cases[] = {
        {"200 ms pause every second", 800, 200},
        {"100 ms pause every 600 ms", 500, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeedWindow w(300);
        std::uint64_t total = 0;
        double sum = 0;
        int readings = 0;
        const std::uint64_t period = c.flowMs + c.pauseMs;
        for (std::uint64_t now = 0; now < 20 * period; now += 10) {
            if (now % period < c.flowMs) {
                total += 1000;  // 100 000 B/s while it flows
                w.AddArrival(now, total);
            }
            if (now >= 2 * period && now % 20 == 0) {
                sum += w.BytesPerSecond(now);
                ++readings;
            }
        }
        const double truth = 100000.0 * c.flowMs / period;
        EXPECT_NEAR(sum / readings, truth, truth * 0.03);
    }
}

TEST(SpeedWindowTest, AHugeRateIsCappedNotWrapped) {
    SpeedWindow w(300);
    std::uint64_t total = 0;
    Flow(w, total, 0, 300, 1);
    w.AddArrival(301, 1ull << 50);
    EXPECT_EQ(w.BytesPerSecond(301), 0xFFFFFFFFu);
}

}  // namespace
