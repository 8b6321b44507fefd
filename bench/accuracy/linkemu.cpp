// SPDX-License-Identifier: Apache-2.0
// A user-space bottleneck between two network namespaces: one TUN device in
// each, and every packet read from one is written to the other after the
// link's one-way delay, through a token bucket at the link's rate with a
// bounded queue, and lost with a given probability. The kernel here has no
// netem, so the accuracy benchmark and the engine's test make their delayed
// and lossy links with this; --jitter-us spreads the delay of each packet
// uniformly by up to that much either way, keeping every flow's order. Each direction runs on a thread of its own (the receiving stack's
// work happens in the writer's system call, so one thread per direction
// doubles what the emulator can carry).
//
//   linkemu --netns-a NS --dev-a DEV --netns-b NS --dev-b DEV --rate BITS/S
//           [--delay-us US] [--jitter-us US] [--loss P] [--seed N] [--queue BYTES]
//           [--burst BYTES] [--mtu BYTES]
//
// NS is the name of a namespace under /run/netns (as `ip netns add` makes
// them) or, when it holds a slash, the path of any namespace file, such as
// /proc/PID/fd/N of a descriptor that keeps a namespace without a name.
//
// Prints "ready" once both devices exist (the caller then gives them their
// addresses and brings them up), runs until SIGINT or SIGTERM, then prints
// one JSON line of counters per direction. The devices go with the process.

#include <fcntl.h>
#include <getopt.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CDelayJitter.h"
#include "CDelayLine.h"
#include "CLinkPacer.h"
#include "CLossDraw.h"

namespace ksxlinkemu {
namespace {

struct Options {
    std::string netnsA, devA, netnsB, devB;
    uint64_t rate = 0;
    int64_t delayUs = 0;
    int64_t jitterUs = 0;
    double loss = 0.0;
    uint64_t seed = 1;
    uint32_t queue = 0;  // 0: one bandwidth-delay product plus ten packets
    uint32_t burst = 0;  // 0: two packets
    uint32_t mtu = 1500;
};

struct Counters {
    uint64_t in = 0, lost = 0, overflow = 0, out = 0, outBytes = 0, writeErrors = 0;
};

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Opens a TUN device inside the named namespace (the device belongs to the
// namespace of the thread that creates it) and returns to our own.
int OpenTunIn(const std::string& netns, const std::string& dev) {
    const int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path =
        netns.find('/') == std::string::npos ? "/run/netns/" + netns : netns;
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (self < 0 || target < 0) {
        std::fprintf(stderr, "linkemu: cannot open namespace %s: %s\n", netns.c_str(),
                     std::strerror(errno));
        return -1;
    }
    int fd = -1;
    if (setns(target, CLONE_NEWNET) == 0) {
        fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ifreq ifr{};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", dev.c_str());
        if (fd >= 0 && ioctl(fd, TUNSETIFF, &ifr) != 0) {
            std::fprintf(stderr, "linkemu: TUNSETIFF %s: %s\n", dev.c_str(), std::strerror(errno));
            close(fd);
            fd = -1;
        }
        if (setns(self, CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "linkemu: cannot return to our namespace\n");
            std::exit(1);
        }
    } else {
        std::fprintf(stderr, "linkemu: setns %s: %s\n", netns.c_str(), std::strerror(errno));
    }
    close(self);
    close(target);
    return fd;
}

// One direction: reads packets from inFd, writes them to outFd.
class CDirection {
public:
    CDirection(int inFd, int outFd, int stopFd, const Options& o, uint64_t seed)
        : mIn(inFd),
          mOut(outFd),
          mStop(stopFd),
          mDelay(o.delayUs * 1000, o.jitterUs * 1000, seed ^ 0x6A09E667F3BCC909ULL),
          mSlotBytes(o.mtu + 64),
          mPacer(o.rate, o.burst, o.queue),
          mLoss(o.loss, seed) {}

    bool Run() {
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        mTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        if (mTimer < 0 || mEpoll < 0) return false;
        for (int fd : {mIn, mTimer, mStop}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
        }
        epoll_event events[3];
        for (;;) {
            const int n = epoll_wait(mEpoll, events, 3, -1);
            if (n < 0 && errno != EINTR) return false;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == mStop) return true;
                if (events[i].data.fd == mTimer) {
                    uint64_t expirations = 0;
                    (void)!read(mTimer, &expirations, sizeof expirations);
                }
            }
            ReadAll();
            Deliver();
            Arm();
        }
    }

    const Counters& Count() const { return mCount; }

private:
    uint32_t TakeSlot() {
        if (!mFree.empty()) {
            const uint32_t s = mFree.back();
            mFree.pop_back();
            return s;
        }
        mSlots.push_back(std::make_unique<uint8_t[]>(mSlotBytes));
        mLengths.push_back(0);
        return static_cast<uint32_t>(mSlots.size() - 1);
    }

    void ReadAll() {
        // A bounded batch, so a flood in one direction cannot starve the
        // deliveries that are due.
        for (int i = 0; i < 256; ++i) {
            const uint32_t slot = TakeSlot();
            const ssize_t got = read(mIn, mSlots[slot].get(), mSlotBytes);
            if (got <= 0) {
                mFree.push_back(slot);
                return;
            }
            ++mCount.in;
            const int64_t now = NowNs();
            const bool lost = mLoss.Drop();
            const auto leave = lost ? std::nullopt : mPacer.Admit(now, static_cast<uint32_t>(got));
            if (!leave) {
                ++(lost ? mCount.lost : mCount.overflow);
                mFree.push_back(slot);
                continue;
            }
            mLengths[slot] = static_cast<uint32_t>(got);
            mLine.Push(mDelay.Due(*leave), slot);
        }
    }

    void Deliver() {
        const int64_t now = NowNs();
        while (const auto slot = mLine.PopDue(now)) {
            const ssize_t put = write(mOut, mSlots[*slot].get(), mLengths[*slot]);
            if (put < 0) {
                ++mCount.writeErrors;
            } else {
                ++mCount.out;
                mCount.outBytes += static_cast<uint64_t>(put);
            }
            mFree.push_back(*slot);
        }
    }

    void Arm() {
        itimerspec when{};
        if (const auto due = mLine.NextDue()) {
            // An absolute time of 0 would disarm the timer.
            const int64_t at = *due > 0 ? *due : 1;
            when.it_value.tv_sec = at / 1000000000;
            when.it_value.tv_nsec = at % 1000000000;
        }
        timerfd_settime(mTimer, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    int mIn, mOut, mStop;
    int mTimer = -1, mEpoll = -1;
    CDelayJitter mDelay;
    uint32_t mSlotBytes;
    CLinkPacer mPacer;
    CLossDraw mLoss;
    CDelayLine mLine;
    std::vector<std::unique_ptr<uint8_t[]>> mSlots;
    std::vector<uint32_t> mLengths;
    std::vector<uint32_t> mFree;
    Counters mCount;
};

bool Parse(int argc, char** argv, Options& o) {
    enum { kNetnsA = 1, kDevA, kNetnsB, kDevB, kRate, kDelay, kLoss, kSeed, kQueue, kBurst, kMtu,
           kJitter };
    static const option longs[] = {
        {"netns-a", required_argument, nullptr, kNetnsA},
        {"dev-a", required_argument, nullptr, kDevA},
        {"netns-b", required_argument, nullptr, kNetnsB},
        {"dev-b", required_argument, nullptr, kDevB},
        {"rate", required_argument, nullptr, kRate},
        {"delay-us", required_argument, nullptr, kDelay},
        {"jitter-us", required_argument, nullptr, kJitter},
        {"loss", required_argument, nullptr, kLoss},
        {"seed", required_argument, nullptr, kSeed},
        {"queue", required_argument, nullptr, kQueue},
        {"burst", required_argument, nullptr, kBurst},
        {"mtu", required_argument, nullptr, kMtu},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "", longs, nullptr)) != -1) {
        switch (c) {
            case kNetnsA: o.netnsA = optarg; break;
            case kDevA: o.devA = optarg; break;
            case kNetnsB: o.netnsB = optarg; break;
            case kDevB: o.devB = optarg; break;
            case kRate: o.rate = std::strtoull(optarg, nullptr, 10); break;
            case kDelay: o.delayUs = std::strtoll(optarg, nullptr, 10); break;
            case kJitter: o.jitterUs = std::strtoll(optarg, nullptr, 10); break;
            case kLoss: o.loss = std::strtod(optarg, nullptr); break;
            case kSeed: o.seed = std::strtoull(optarg, nullptr, 10); break;
            case kQueue: o.queue = static_cast<uint32_t>(std::strtoul(optarg, nullptr, 10)); break;
            case kBurst: o.burst = static_cast<uint32_t>(std::strtoul(optarg, nullptr, 10)); break;
            case kMtu: o.mtu = static_cast<uint32_t>(std::strtoul(optarg, nullptr, 10)); break;
            default: return false;
        }
    }
    if (o.netnsA.empty() || o.devA.empty() || o.netnsB.empty() || o.devB.empty() || o.rate == 0 ||
        o.delayUs < 0 || o.jitterUs < 0 || o.loss < 0 || o.loss > 1 || o.mtu < 576 || o.mtu > 65535) {
        return false;
    }
    if (o.burst == 0) o.burst = 2 * o.mtu;
    if (o.queue == 0) {
        const double bdp = static_cast<double>(o.rate) / 8 * 2 * static_cast<double>(o.delayUs) / 1e6;
        o.queue = static_cast<uint32_t>(bdp) + 10 * o.mtu;
    }
    return true;
}

void PrintCounters(const char* name, const Counters& c) {
    std::printf(
        "{\"direction\":\"%s\",\"in\":%llu,\"lost\":%llu,\"overflow\":%llu,\"out\":%llu,"
        "\"out_bytes\":%llu,\"write_errors\":%llu}\n",
        name, static_cast<unsigned long long>(c.in), static_cast<unsigned long long>(c.lost),
        static_cast<unsigned long long>(c.overflow), static_cast<unsigned long long>(c.out),
        static_cast<unsigned long long>(c.outBytes),
        static_cast<unsigned long long>(c.writeErrors));
}

}  // namespace
}  // namespace ksxlinkemu

int main(int argc, char** argv) {
    using namespace ksxlinkemu;
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: linkemu --netns-a NS --dev-a DEV --netns-b NS --dev-b DEV "
                     "--rate BITS/S [--delay-us US] [--jitter-us US] [--loss P] [--seed N] [--queue BYTES] "
                     "[--burst BYTES] [--mtu BYTES]\n");
        return 2;
    }
    // The threads inherit the mask; the main thread alone waits for the
    // signals and tells them to stop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const int a = OpenTunIn(o.netnsA, o.devA);
    const int b = OpenTunIn(o.netnsB, o.devB);
    const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (a < 0 || b < 0 || stop < 0) return 1;
    std::printf("ready queue=%u burst=%u\n", o.queue, o.burst);
    std::fflush(stdout);

    // Each direction draws its losses from a sequence of its own.
    CDirection aToB(a, b, stop, o, o.seed);
    CDirection bToA(b, a, stop, o, o.seed ^ 0x5DEECE66DULL);
    std::atomic<int> failed{0};
    // A direction that fails ends the whole run, as a signal would.
    auto run = [&](CDirection& d) {
        if (!d.Run()) {
            ++failed;
            kill(getpid(), SIGTERM);
        }
    };
    std::thread t1(run, std::ref(aToB));
    std::thread t2(run, std::ref(bToA));
    int sig = 0;
    sigwait(&stopSignals, &sig);
    const uint64_t one = 1;
    (void)!write(stop, &one, sizeof one);
    t1.join();
    t2.join();
    PrintCounters("a_to_b", aToB.Count());
    PrintCounters("b_to_a", bToA.Count());
    return failed ? 1 : 0;
}
