// SPDX-License-Identifier: Apache-2.0
#include "Controller/MirrorProbe.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Controller/NetAddrProvider.h"
#include "platform/Thread.h"

namespace {

// The probes of one call, each on a thread of its own; the caller waits for
// the last. Shared with the threads, so a thread that ends after a spurious
// wake-up still writes into live memory.
struct ProbeBatch {
    // Guards m_results and m_nPending once the first thread has started.
    std::mutex m_lock;
    std::condition_variable m_done;
    std::vector<MirrorProbe> m_results;
    std::size_t m_nPending = 0;
};

// Runs pfnProbe once for each mirror and blocks until every result is stored; result i belongs to
// mirror i, whatever order the probes end in.
std::vector<MirrorProbe> ProbeEach(const std::vector<NetAddrInfo>& mirrors,
                                   MirrorProbe (*pfnProbe)(const NetAddrInfo&)) {
    auto pBatch = std::make_shared<ProbeBatch>();
    pBatch->m_results.resize(mirrors.size());
    // Set to the full count before any thread starts. Counting up along the way would let a quick
    // first probe reach 0 and end the wait too early.
    pBatch->m_nPending = mirrors.size();
    for (std::size_t i = 0; i < mirrors.size(); ++i) {
        // The closure holds the batch, the index and a copy of the mirror by value, so a detached
        // thread never refers to this call's stack or to the caller's list.
        auto body = [pBatch, pfnProbe, i, mirror = mirrors[i]] {
            // Runs before the lock is taken; under the lock the probes would go one at a time.
            MirrorProbe probe = pfnProbe(mirror);
            std::lock_guard<std::mutex> guard(pBatch->m_lock);
            pBatch->m_results[i] = std::move(probe);
            if (--pBatch->m_nPending == 0)
                pBatch->m_done.notify_all();
        };
        // Without a thread the probe still runs, only not beside the others.
        if (!ksx::StartDetachedThread(body))
            body();
    }
    std::unique_lock<std::mutex> guard(pBatch->m_lock);
    // The predicate is checked before sleeping, so an empty list, or probes that all ended
    // earlier, return at once and no notification is missed.
    pBatch->m_done.wait(guard, [&] { return pBatch->m_nPending == 0; });
    // Copied while the lock is still held; the batch itself may outlive this call in a thread that
    // is just ending.
    return pBatch->m_results;
}

bool Answered(const MirrorProbe& probe) {
    return probe.m_method != MirrorProbe::Method::kNone;
}

}  // namespace

// The fallback is all or nothing: a single echo answer keeps the echo results, with the silent
// mirrors unanswered. Echo and connect ranking figures are therefore never mixed in one list.
std::vector<MirrorProbe> ProbeMirrors(const std::vector<NetAddrInfo>& mirrors) {
    std::vector<NetAddrInfo> usable;
    for (const NetAddrInfo& info : mirrors) {
        if (NetAddrProvider::IsUsableMirror(info))
            usable.push_back(info);
    }
    std::vector<MirrorProbe> results = ProbeEach(usable, &ProbeMirrorByEcho);
    for (const MirrorProbe& probe : results) {
        if (Answered(probe))
            return results;
    }
    return ProbeEach(usable, &ProbeMirrorByConnect);
}

const char* MirrorProbeMethodName(MirrorProbe::Method m) {
    switch (m) {
        case MirrorProbe::Method::kIcmp:
            return "ICMP echo";
        case MirrorProbe::Method::kTcpConnect:
            return "TCP connect";
        case MirrorProbe::Method::kNone:
            break;
    }
    return "no answer";
}

const char* AddressFamilyName(AddressFamily family) {
    switch (family) {
        case AddressFamily::kIPv4:
            return "IPv4";
        case AddressFamily::kIPv6:
            return "IPv6";
        case AddressFamily::kAny:
            break;
    }
    return "";
}

std::vector<AddressFamily> ProbeFamilies(AddressFamily allowed) {
    if (allowed == AddressFamily::kAny)
        return {AddressFamily::kIPv4, AddressFamily::kIPv6};
    return {allowed};
}

// Returns a reference to one of its arguments, so the result must be copied before a temporary
// argument goes away; the callers here assign it to a value.
const MirrorProbe& BetterProbe(const MirrorProbe& a, const MirrorProbe& b) {
    if (!Answered(b))
        return a;
    if (!Answered(a))
        return b;
    return b.m_nRankMs < a.m_nRankMs ? b : a;
}

namespace {

// Each allowed family in turn; the better answer.
MirrorProbe OverEachFamily(const NetAddrInfo& mirror,
                           MirrorProbe (*pfnOver)(const NetAddrInfo&, AddressFamily)) {
    MirrorProbe best;
    best.m_mirror = mirror;
    for (AddressFamily family : ProbeFamilies(NetAddrProvider::GetAddressFamily())) {
        const MirrorProbe probe = pfnOver(mirror, family);
        // The earlier answer goes in first and wins a tie, so with both families allowed and equal
        // ranks IPv4 is kept.
        best = BetterProbe(best, probe);
    }
    return best;
}

}  // namespace

MirrorProbe ProbeMirrorByEcho(const NetAddrInfo& mirror) {
    return OverEachFamily(mirror, &ProbeMirrorByEchoOver);
}

MirrorProbe ProbeMirrorByEchoOver(const NetAddrInfo& mirror, AddressFamily family) {
    MirrorProbe probe;
    probe.m_mirror = mirror;
    long long nRoundTripUs = -1;
    std::string strAddress;
    // -1 stands for no answer here and is also the field's default, so the rank can be stored
    // before it is tested.
    probe.m_nRankMs = NetAddrProvider::PingFamily(NetAddrProvider::ProbeHostName(mirror.m_strHost),
                                                  family, &nRoundTripUs, &strAddress);
    if (probe.m_nRankMs != -1) {
        probe.m_method = MirrorProbe::Method::kIcmp;
        probe.m_nRoundTripUs = nRoundTripUs;
        probe.m_family = family;
        probe.m_strAddress = strAddress;
    }
    return probe;
}

int MirrorDistanceMs(const MirrorProbe& probe) {
    if (!Answered(probe))
        return -1;
    // Rounds to the nearest millisecond, unlike the connect rank, which rounds up: 1499 us gives
    // 1, 1500 us gives 2, and 400 us gives 0.
    if (probe.m_nRoundTripUs >= 0)
        return static_cast<int>((probe.m_nRoundTripUs + 500) / 1000);
    return probe.m_nRankMs;
}

std::string FarMirrorWarning(const MirrorProbe& probe) {
    const int nMs = MirrorDistanceMs(probe);
    // An unanswered probe has distance -1 and so gives no warning either. The limit itself is
    // still silent: 100 ms returns empty, 101 ms warns.
    if (nMs <= kFarMirrorMs)
        return std::string();
    return "the nearest mirror is " + std::to_string(nMs) +
           " ms away; the result may not reach your line's speed";
}
