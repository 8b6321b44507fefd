// SPDX-License-Identifier: Apache-2.0
#include "CCrashFrameList.h"

CrashFrame* CCrashFrameList::Last() {
    if (!m_tail.empty())
        return &m_tail.back();
    return m_head.empty() ? nullptr : &m_head.back();
}

bool CCrashFrameList::Add(std::uint64_t ullPc, const std::function<CrashFrame()>& describe) {
    if (m_ullSeen >= kMaxCrashWalk) {
        m_bTruncated = true;
        return false;
    }
    std::uint64_t depth = m_ullSeen++;
    if (CrashFrame* last = Last(); last != nullptr && last->ullPc == ullPc) {
        ++last->ullRepeat;
        return true;
    }
    CrashFrame frame = describe();
    frame.ullDepth = depth;
    frame.ullRepeat = 1;
    if (m_head.size() < kCrashHeadFrames) {
        m_head.push_back(std::move(frame));
        return true;
    }
    m_tail.push_back(std::move(frame));
    if (m_tail.size() > kCrashTailFrames) {
        m_ullLeftOut += m_tail.front().ullRepeat;
        m_tail.pop_front();
    }
    return true;
}

void CCrashFrameList::Finish(CrashUnwind* pUnwind) {
    pUnwind->frames = m_head;
    pUnwind->unLeftOutAfter = m_head.size();
    pUnwind->ullLeftOut = m_ullLeftOut;
    pUnwind->frames.insert(pUnwind->frames.end(), m_tail.begin(), m_tail.end());
    pUnwind->bTruncated = m_bTruncated;
}
