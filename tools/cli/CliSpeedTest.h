// SPDX-License-Identifier: Apache-2.0
// One measurement without a window: the five controllers download in
// parallel and post their samples to a hidden window of the calling thread,
// whose message loop sums them for the live line and evaluates them once
// every controller is done, the way the main window does.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "CliReport.h"

namespace ksxcli {

struct SpeedTestRun {
    // Empty: mirror.xml beside the executable.
    std::wstring m_strMirrorFile;
    // Called every 100 ms with the live summed speed (KB/s) of the phase
    // running: the downloads, or the uploads after them.
    std::function<void(int nSpeed, bool bUpload)> m_pfnProgress;
    // Leave out the upload phase (or the download phase). The uploads run
    // only against a speed-test server that takes them.
    bool m_bNoUpload = false;
    bool m_bNoDownload = false;
    // Set from elsewhere (a signal handler) to end the measurement early.
    const std::atomic<bool>* m_pbInterrupt = nullptr;
    // Whether the mirror's latency is measured (about a second before the
    // downloads, and probes while they run).
    bool m_bLatency = true;
};

// kExitOk with *pResult filled, kExitPartial with *pResult filled when fewer
// than five downloads (or uploads) delivered (its m_failures say why), or a
// failure code with a message in *pError.
int RunSpeedTest(const SpeedTestRun& run, CliResult* pResult, std::string* pError);

// The note for messages when the environment names a proxy (the engine's
// transfers then go through it), or empty.
std::string ProxyFromEnvironment();

}  // namespace ksxcli
