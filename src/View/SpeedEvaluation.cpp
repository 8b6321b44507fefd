// SPDX-License-Identifier: Apache-2.0
#include "View/SpeedEvaluation.h"

#include <algorithm>
#include <cstdint>

namespace SpeedEvaluation {
namespace {

// Sums are taken in 64 bits: nothing bounds the length of a list the window
// keeps, and a 32-bit sum overflows past about 512 samples at the fastest
// speed a worker reports.
int MeanOf(std::int64_t nSum, std::int64_t nCount) {
    return nCount == 0 ? 0 : static_cast<int>(nSum / nCount);
}

int MeanSpeed(const SpeedSampleList& list) {
    std::int64_t nSum = 0;
    for (const SpeedSample& sample : list)
        nSum += sample.m_nSpeed;
    return MeanOf(nSum, static_cast<std::int64_t>(list.size()));
}

int MeanSpeedBetween(const SpeedSampleList& list, DWORD unPrevTime, DWORD unLastTime) {
    std::int64_t nSum = 0;
    std::int64_t nCount = 0;
    for (const SpeedSample& sample : list) {
        if (sample.m_unTime > unPrevTime && sample.m_unTime < unLastTime) {
            nSum += sample.m_nSpeed;
            ++nCount;
        }
    }
    return MeanOf(nSum, nCount);
}

// Distance from b to a on the wrapping millisecond clock.
std::int32_t SignedDiff(DWORD a, DWORD b) {
    return static_cast<std::int32_t>(a - b);
}

// A sample this far or farther outside the span is cut; 1 ms outside still
// counts as inside.
constexpr std::int32_t kTrimCutMs = 2;

}  // namespace

int GetInstantSpeed(const SpeedSampleLists& lists, DWORD& unPrevTime, DWORD& unLastTime) {
    const SpeedSampleList& first = lists[0];
    std::int64_t nTotal = 0;
    if (first.size() > 1) {
        const std::size_t n = std::min(first.size(), kInstantSampleCount);
        unPrevTime = first[first.size() - n].m_unTime;
        unLastTime = first.back().m_unTime;
        nTotal += MeanSpeedBetween(first, unPrevTime, unLastTime);
    }
    for (std::size_t i = 1; i < lists.size(); ++i) {
        if (lists[i].size() > 1)
            nTotal += MeanSpeedBetween(lists[i], unPrevTime, unLastTime);
    }
    return static_cast<int>(nTotal);
}

DWORD ComputeCommonWindow(const SpeedSampleLists& lists) {
    DWORD unStart = 0;
    for (const SpeedSampleList& list : lists) {
        if (!list.empty())
            unStart = std::max(unStart, list.front().m_unTime);
    }
    return unStart;
}

void TrimSamples(SpeedSampleList& list, DWORD unWindowStart) {
    if (list.empty() || list.size() > kMaxSamplesPerList)
        return;
    // A list that ended before the common start loses every sample; the
    // checks for an empty list keep both loops inside it.
    auto front = list.begin();
    while (front != list.end() && SignedDiff(unWindowStart, front->m_unTime) >= kTrimCutMs)
        ++front;
    list.erase(list.begin(), front);
    const DWORD unWindowEnd = unWindowStart + kResultSpanMs;
    while (!list.empty() && SignedDiff(list.back().m_unTime, unWindowEnd) >= kTrimCutMs)
        list.pop_back();
}

int GetArvgSpeed(const SpeedSampleLists& lists) {
    std::int64_t nTotal = 0;
    for (const SpeedSampleList& list : lists)
        nTotal += MeanSpeed(list);
    return static_cast<int>(nTotal);
}

}  // namespace SpeedEvaluation
