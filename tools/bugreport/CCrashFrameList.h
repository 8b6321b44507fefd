// SPDX-License-Identifier: Apache-2.0
// The frames of an unwound chain, gathered as the unwinder finds them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "CrashBacktrace.h"

// Gathers frames as the unwinder finds them, innermost first: runs of one
// frame are counted rather than repeated, and of a very deep chain only both
// ends are kept (the crash and the thread's start). describe is called once
// per entry kept.
class CCrashFrameList {
public:
    // False once kMaxCrashWalk frames were seen: the walk should stop.
    bool Add(std::uint64_t ullPc, const std::function<CrashFrame()>& describe);
    void Finish(CrashUnwind* pUnwind);

private:
    CrashFrame* Last();

    std::vector<CrashFrame> m_head;
    std::deque<CrashFrame> m_tail;
    std::uint64_t m_ullSeen = 0;
    std::uint64_t m_ullLeftOut = 0;
    bool m_bTruncated = false;
};
