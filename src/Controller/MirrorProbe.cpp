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
    std::mutex m_lock;
    std::condition_variable m_done;
    std::vector<MirrorProbe> m_results;
    std::size_t m_nPending = 0;
};

std::vector<MirrorProbe> ProbeEach(const std::vector<NetAddrInfo>& mirrors,
                                   MirrorProbe (*pfnProbe)(const NetAddrInfo&)) {
    auto pBatch = std::make_shared<ProbeBatch>();
    pBatch->m_results.resize(mirrors.size());
    pBatch->m_nPending = mirrors.size();
    for (std::size_t i = 0; i < mirrors.size(); ++i) {
        auto body = [pBatch, pfnProbe, i, mirror = mirrors[i]] {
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
    pBatch->m_done.wait(guard, [&] { return pBatch->m_nPending == 0; });
    return pBatch->m_results;
}

bool Answered(const MirrorProbe& probe) {
    return probe.m_method != MirrorProbe::Method::kNone;
}

}  // namespace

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

MirrorProbe ProbeMirrorByEcho(const NetAddrInfo& mirror) {
    MirrorProbe probe;
    probe.m_mirror = mirror;
    long long nRoundTripUs = -1;
    probe.m_nRankMs = NetAddrProvider::PingRoundTrip(
        NetAddrProvider::ProbeHostName(mirror.m_strHost), &nRoundTripUs);
    if (probe.m_nRankMs != -1) {
        probe.m_method = MirrorProbe::Method::kIcmp;
        probe.m_nRoundTripUs = nRoundTripUs;
    }
    return probe;
}
