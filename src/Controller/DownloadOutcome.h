// SPDX-License-Identifier: Apache-2.0
// How one controller's download went: whether its task started, whether it
// ended by itself and how. A front end uses it to tell a measurement made of
// five whole downloads from one that some of them left early.
#pragma once

#include <string>

struct DownloadOutcome {
    // The worker set the download up (it found a mirror and the engine).
    bool m_bAttempted = false;
    // StartTask's result: 0 when the task started; errno as it left
    // StartTask when it did not (EMFILE, ENOMEM: the process ran out).
    int m_nStartResult = 0;
    int m_nStartErrno = 0;
    // The task ended by itself (not stopped by the worker), with the engine's
    // end result, its detail (HTTP status, errno, ...) and reason in words.
    bool m_bEnded = false;
    int m_nEndResult = 0;
    int m_nEndDetail = 0;
    std::string m_strReason;
    // The bytes the engine reported arriving, over every fetch of the file
    // (it fetches a file that ends again until the task is stopped).
    long long m_llBytesReceived = 0;
};

// Whether the download delivered what a measurement needs: it started, took
// samples, and was not ended early by a failure (a whole file that arrived
// before the measurement ended counts as delivered).
bool DownloadDelivered(const DownloadOutcome& outcome, bool bHasSamples);

// Why a download did not deliver, in words for a message ("the server
// refused the file (HTTP 404)", "the download file could not be written: No
// space left on device", ...); empty for one that delivered.
std::string DescribeDownloadFailure(const DownloadOutcome& outcome, bool bHasSamples);
