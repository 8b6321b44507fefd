// SPDX-License-Identifier: Apache-2.0
// What the latency meter found out about one measurement: the idle train
// before the downloads, the probes while they ran, and the figures derived
// from both. Either part may be unknown, with the reason in words; an
// unknown figure is never reported as 0.
#pragma once

#include <string>

#include "Controller/LatencyStats.h"
#include "Controller/MirrorProbe.h"

struct LatencyResult {
    // How the round trips were taken; kNone when nothing was measured.
    MirrorProbe::Method m_method = MirrorProbe::Method::kNone;

    bool m_bIdleKnown = false;
    // Why the idle latency is unknown ("not measured" until a train ran).
    std::string m_strIdleUnknown = "not measured";
    LatencyStats::TrainSummary m_idle;

    bool m_bLoadedKnown = false;
    std::string m_strLoadedUnknown = "not measured";
    LatencyStats::TrainSummary m_loaded;

    // Known when both parts are: the median under load minus the idle
    // median (the bufferbloat), round trips per minute under load and the
    // grade of the increase.
    double m_dIncreaseMs = 0;
    double m_dRpm = 0;
    std::string m_strGrade;
};
