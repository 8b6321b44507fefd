// SPDX-License-Identifier: Apache-2.0
// One measurement with the five controllers, as every front end runs it: the
// main window's states and timers drive it, and so does the command-line
// test. It starts the controllers against one target window, takes in the
// samples and the give-up notices the workers post there, and knows which
// mirror was used and why a worker gave up. Everything runs on the thread of
// the target window; the workers reach it only by posted messages and their
// controllers' flags.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "Controller/LatencyMeter.h"
#include "Controller/NetAddrProvider.h"
#include "Controller/NetSpdMeasurer.h"
#include "View/SpeedEvaluation.h"
#include "platform/MeasurementBeacon.h"
#include "platform/WinUser.h"

class CSpeedMeasureRun {
public:
    static constexpr std::size_t kCount = SpeedEvaluation::kMeasurerCount;
    // Each worker's mirror wait and engine load are bounded; this only
    // guards against a worker that never signals its start.
    static constexpr DWORD kStartWaitMs = 60000;
    // A stopped worker ends within one pass; one still in its mirror wait or
    // loading the engine needs a few seconds more.
    static constexpr DWORD kIdleWaitMs = 5000;
    // How often a running measurement looks for another one.
    static constexpr DWORD kConcurrentCheckMs = 500;

    // Mirrors from mirror.xml beside the executable, probed with ICMP.
    CSpeedMeasureRun();
    // Another mirror file and probe (tools and tests); without
    // bBuiltInWhenEmpty a file that yields no mirror never turns into the
    // built-in public mirrors.
    CSpeedMeasureRun(const std::wstring& strMirrorFile, NetAddrProvider::ProbeFunc pfnProbe,
                     bool bBuiltInWhenEmpty = true);
    // Stops the workers and waits, bounded, for the probes still running.
    ~CSpeedMeasureRun();
    CSpeedMeasureRun(const CSpeedMeasureRun&) = delete;
    CSpeedMeasureRun& operator=(const CSpeedMeasureRun&) = delete;

    // Waits until no worker of an earlier measurement runs; false when one
    // still does after dwWaitMs.
    bool WaitIdle(DWORD dwWaitMs = kIdleWaitMs);
    // Clears the samples, measures the idle latency of the fastest mirror
    // (about a second, unless switched off) and starts the five controllers
    // posting to hTarget: each with its own manual-reset start event, 1 ms pauses after
    // the fourth and the fifth, then waits for all five events. False when
    // an event cannot be made, a controller refuses (its old worker still
    // runs) or a worker never signals; the started workers are then stopped.
    // Once they run, the latency under load is probed until they end.
    bool Start(HWND hTarget, DWORD dwStartWaitMs = kStartWaitMs);
    // Sets the quit flag of every controller and ends the latency probing;
    // waits for nothing.
    void Stop();
    // Whether Start measures latency (on unless switched off).
    void SetLatencyEnabled(bool bEnabled) { m_bLatency = bEnabled; }
    // Ends the latency probing and returns what it found; for a finished
    // measurement.
    LatencyResult Latency();
    bool AnyRunning() const;

    // Message 10001: the record in wParam is taken over and always freed.
    // It is kept when its index is 0..4, its list is not full and it was
    // taken after the current measurement started (a worker of an earlier
    // one may still have samples queued). True when it was kept.
    bool TakeSample(WPARAM wParam);
    // Message 10002: controller wParam gave up for reason lParam.
    void TakeStartFailure(WPARAM wParam, LPARAM lParam);
    // Takes every message already queued on this thread: samples and
    // give-up notices for hTarget are taken in, the rest is dropped. For a
    // front end whose loop has ended (the workers are done).
    void DrainQueue(HWND hTarget);

    // Empties the lists, the live span and the give-up reasons.
    void ClearSamples();
    const SpeedEvaluation::SpeedSampleLists& Samples() const { return m_lists; }
    SpeedEvaluation::SpeedSampleLists& Samples() { return m_lists; }
    bool AnySample() const;
    // The live total (KB/s) over the lists, moving the span it remembers.
    int InstantSpeed();
    DWORD PrevTime() const { return m_unPrevTime; }
    DWORD LastTime() const { return m_unLastTime; }
    // Common window, trim, average: the result (KB/s) of the lists.
    int Evaluate(DWORD* pWindowStart);

    // Why the measurement delivered nothing: the first reason a worker gave
    // (posted or kept by its controller) among those without samples;
    // CNetSpdMeasurer::kFailNone when none gave up.
    int FailureReason() const;
    // errno of that reason where the process ran out of something (EMFILE,
    // ENOMEM, EAGAIN), or of a Start that could not make its events; 0
    // when none is known.
    int FailureErrno() const;
    // The address of the first controller that delivered samples; empty
    // when none did.
    std::string MirrorUsed() const;
    // That mirror and how it answered its probe; an empty host and
    // Method::kNone when no controller delivered samples.
    MirrorProbe MirrorProbeUsed() const;
    // How many downloads delivered (started, took samples and were not
    // ended early by a failure); complete once no controller runs, and to
    // be asked before the evaluation trims the lists.
    std::size_t DeliveredCount() const;
    // Per controller, the bytes its download received (every fetch of the
    // file counted), as its engine reported them; complete once the
    // controller no longer runs.
    std::array<long long, kCount> BytesReceived() const;

    CNetSpdMeasurer& Controller(std::size_t i) { return *m_controllers[i]; }
    const CNetSpdMeasurer& Controller(std::size_t i) const { return *m_controllers[i]; }

    // Whether another speed test measured on this machine while this
    // measurement ran (it started, or was still running, between the start
    // and now); asks once more while the measurement still runs.
    bool SawConcurrentMeasurement();

    // Deletes the files the controllers download into.
    static void DeleteTempFiles();

private:
    void WaitForProbes() const;
    // Looks for another measuring process; at most every kConcurrentCheckMs
    // unless bNow.
    void CheckConcurrent(bool bNow);
    void MeasureIdleLatency();

    std::array<std::unique_ptr<CNetSpdMeasurer>, kCount> m_controllers;
    // Declared after the controllers: its probing thread asks them whether
    // they still run, so it goes first.
    CLatencyMeter m_latency;
    bool m_bLatency = true;
    SpeedEvaluation::SpeedSampleLists m_lists;
    std::array<int, kCount> m_anFailReason{};
    int m_nStartErrno = 0;
    DWORD m_unPrevTime = 0;
    DWORD m_unLastTime = 0;
    // timeGetTime when the current measurement started; samples taken
    // before it belong to an earlier one.
    DWORD m_unEpoch = 0;
    bool m_bStarted = false;
    // Up from Start until the lists are cleared or the workers are told to
    // stop: another speed test sees this one.
    ksx::CMeasurementBeacon m_beacon;
    bool m_bConcurrent = false;
    DWORD m_unLastConcurrentCheck = 0;
};
