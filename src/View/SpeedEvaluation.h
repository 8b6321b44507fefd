// SPDX-License-Identifier: Apache-2.0
// From the five controllers' sample lists to speeds: the live total over the
// last few samples and, once every worker is done, the average over a common
// 15-second span. Pure functions over the lists the window keeps; the window
// holds the state they read and write.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "Controller/SpeedSample.h"
#include "platform/WinTypes.h"

namespace SpeedEvaluation {

// Five downloads run in parallel, one list per controller index.
inline constexpr std::size_t kMeasurerCount = 5;
// A worker posts at most this many samples per measurement.
inline constexpr std::size_t kMaxSamplesPerList = kSamplesPerMeasurement;
// The span the result is averaged over, from the common start.
inline constexpr DWORD kResultSpanMs = 15000;
// The live value spans this many of controller 0's latest samples.
inline constexpr std::size_t kInstantSampleCount = 10;

using SpeedSampleList = std::vector<SpeedSample>;
using SpeedSampleLists = std::array<SpeedSampleList, kMeasurerCount>;

// The sum over the five lists of their mean speed (KB/s) strictly between
// unPrevTime and unLastTime. The span comes from list 0: when it holds more
// than one sample, unPrevTime and unLastTime are set from its latest ten
// samples; otherwise they keep the values the caller passes in and list 0
// counts 0. A list with fewer than two samples counts 0.
int GetInstantSpeed(const SpeedSampleLists& lists, DWORD& unPrevTime, DWORD& unLastTime);

// The latest first-sample time over the non-empty lists; 0 when all are
// empty.
DWORD ComputeCommonWindow(const SpeedSampleLists& lists);

// Cuts the list to the span from unWindowStart to unWindowStart + 15000 ms,
// with 1 ms of slack at either end. A list with more than 280 samples, or
// none, is left as it is.
void TrimSamples(SpeedSampleList& list, DWORD unWindowStart);

// The sum of the five lists' integer mean speeds (KB/s); an empty list
// counts 0.
int GetArvgSpeed(const SpeedSampleLists& lists);

}  // namespace SpeedEvaluation
