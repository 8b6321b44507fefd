// SPDX-License-Identifier: Apache-2.0
#include "Controller/DownloadOutcome.h"

#include <cstring>

#include "KSXDownload/KSXDownloader.h"
#include "ksxbase/ErrnoText.h"

// Decides whether a download delivered data for the measurement and, if not, says why. A download
// still running counts as delivered once it has samples; one that has ended must also have ended
// with KSXDL_OK. DescribeDownloadFailure asks DownloadDelivered first, so its text is empty
// exactly when that is true, and then goes from the attempt to the start, the samples and the end.
bool DownloadDelivered(const DownloadOutcome& outcome, bool bHasSamples) {
    return outcome.m_bAttempted && outcome.m_nStartResult == KSXDL_OK && bHasSamples &&
           (!outcome.m_bEnded || outcome.m_nEndResult == KSXDL_OK);
}

std::string DescribeDownloadFailure(const DownloadOutcome& outcome, bool bHasSamples) {
    if (DownloadDelivered(outcome, bHasSamples))
        return std::string();
    if (!outcome.m_bAttempted)
        return "it found no mirror or no download engine";
    if (outcome.m_nStartResult != KSXDL_OK) {
        // Out of descriptors or memory is no folder of another's.
        if (ksx::IsResourceErrno(outcome.m_nStartErrno)) {
            return (outcome.m_nStartResult == KSXDL_E_FILE ? "the download file could not be made: "
                                                           : "the download did not start: ") +
                   ksx::DescribeErrno(outcome.m_nStartErrno);
        }
        return outcome.m_nStartResult == KSXDL_E_FILE
                   ? "the download file could not be made (its folder must be the user's own, "
                     "mode 0700)"
                   : "the download did not start (engine result " +
                         std::to_string(outcome.m_nStartResult) + ")";
    }
    const std::string because =
        outcome.m_strReason.empty() ? std::string() : ": " + outcome.m_strReason;
    // The download started and has no failed end, so missing samples are the one condition left
    // that can have failed. The byte count tells data outside the sampling from none at all.
    if (!outcome.m_bEnded || outcome.m_nEndResult == KSXDL_OK) {
        return outcome.m_llBytesReceived > 0
                   ? "it received " + std::to_string(outcome.m_llBytesReceived) +
                         " bytes, but none while the measurement took its samples"
                   : "it received no data";
    }
    // The end failed, which is reported even if samples were taken. m_nEndDetail depends on the
    // case: a status for a refused file or redirect, an errno for a failed write.
    switch (outcome.m_nEndResult) {
        case KSXDL_END_CONNECT:
            return "no connection to the mirror" + because;
        case KSXDL_END_REFUSED:
            return "the server refused the file (status " + std::to_string(outcome.m_nEndDetail) +
                   ")";
        case KSXDL_END_BROKEN:
            // The engine names a server's broken rule in whole words.
            if (outcome.m_strReason.rfind("the server", 0) == 0)
                return outcome.m_strReason;
            return "the transfer broke off" + because;
        case KSXDL_END_STALLED:
            return "the server sent nothing for the stall time";
        case KSXDL_END_WRITE:
            return std::string("the download file could not be written: ") +
                   std::strerror(outcome.m_nEndDetail);
        case KSXDL_END_REDIRECT:
            return "a redirect was refused (status " + std::to_string(outcome.m_nEndDetail) + ")" +
                   because;
        // Any other result is given by its number, so it still yields a message.
        default:
            return "it ended early (engine result " + std::to_string(outcome.m_nEndResult) + ")" +
                   because;
    }
}
