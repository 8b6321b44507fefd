// SPDX-License-Identifier: Apache-2.0
#include "View/RunResourceFailure.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "View/SpeedMeasureRun.h"
#include "platform/DebugOutput.h"
#include "platform/Process.h"

namespace SpeedRunEnd {
namespace {

// Ends the process when a run is out of resources: it deletes the temporary files, writes one line
// naming the error and exits with the configured status. Both settings are atomic, so one thread
// may set them while another reads.
std::atomic<const char*> g_pszProgram{"orlspeedtest"};
std::atomic<int> g_nExitStatus{1};

}  // namespace

void SetResourceFailureExit(const char* pszProgram, int nExitStatus) {
    // Only the pointer is kept, so the string must outlive any later EndOnResourceFailure.
    g_pszProgram.store(pszProgram);
    g_nExitStatus.store(nExitStatus);
}

void EndOnResourceFailure(int nError) {
    CSpeedMeasureRun::DeleteTempFiles();
    char text[200];
    // Both lookups return null for an unknown error number, hence the fallbacks below.
    const char* pszName = strerrorname_np(nError);
    const char* pszText = strerrordesc_np(nError);
    std::snprintf(text, sizeof text, "%s: the run ended: %s (%s)\n", g_pszProgram.load(),
                  pszText != nullptr ? pszText : "out of resources",
                  pszName != nullptr ? pszName : "?");
    OutputDebugStringA(text);
    ExitProcess(static_cast<UINT>(g_nExitStatus.load()));
}

}  // namespace SpeedRunEnd
