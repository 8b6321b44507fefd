// SPDX-License-Identifier: Apache-2.0
// What a download's outcome says about it: delivered or not, and why not in
// words a message can carry.
#include "Controller/DownloadOutcome.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "KSXDownload/KSXDownloader.h"

namespace {

// Runs a table of outcomes through DownloadDelivered and DescribeDownloadFailure and checks that
// the two agree. Ended builds the outcome of a download that was attempted and came to an end;
// those that did not end are set up in the test by copying one another and changing a field or
// two. Each case gives a piece of the expected cause, and an empty one stands for a delivered
// download, whose description must be empty too.
DownloadOutcome Ended(int nResult, int nDetail, const char* pszReason = "") {
    DownloadOutcome o;
    o.m_bAttempted = true;
    o.m_bEnded = true;
    o.m_nEndResult = nResult;
    o.m_nEndDetail = nDetail;
    o.m_strReason = pszReason;
    return o;
}

TEST(DownloadOutcome, OnlyAStartedDownloadWithSamplesThatWasNotCutShortDelivered) {
    DownloadOutcome running;
    running.m_bAttempted = true;
    DownloadOutcome bytesButNoSamples = running;
    bytesButNoSamples.m_llBytesReceived = 65536;
    DownloadOutcome notStarted = running;
    notStarted.m_nStartResult = KSXDL_E_FILE;
    // This copy and foreignFolder keep the KSXDL_E_FILE start result and differ only in the errno,
    // which alone must change the wording: EMFILE names the system error, EACCES speaks of the
    // folder's owner.
    DownloadOutcome noDescriptor = notStarted;
    noDescriptor.m_nStartErrno = EMFILE;
    DownloadOutcome foreignFolder = notStarted;
    foreignFolder.m_nStartErrno = EACCES;
    // Copied from running rather than notStarted, so that the start result is an engine error and
    // the cause says the download did not start instead of blaming the file.
    DownloadOutcome noMemory = running;
    noMemory.m_nStartResult = KSXDL_E_ENGINE;
    noMemory.m_nStartErrno = ENOMEM;
    // Samples and outcome count separately. The same running download is delivered with samples
    // and failed without them, while a reset, a full disk or a stall fails even with samples. How
    // the detail is worded depends on the end result: 404 appears as a status, ENOSPC as the
    // system's error text.
    struct Case {
        const char* name;
        DownloadOutcome outcome;
        bool bSamples;
        const char* cause;  // empty: delivered
    } cases[] = {
        {"stopped by the worker", running, true, ""},
        {"whole file", Ended(KSXDL_OK, 200), true, ""},
        {"no samples", running, false, "it received no data"},
        {"bytes but no samples", bytesButNoSamples, false,
         "it received 65536 bytes, but none while the measurement took its samples"},
        {"a rule the server broke", Ended(KSXDL_END_BROKEN, 27,
                                          "the server's response headers are too large"),
         false, "the server's response headers are too large"},
        {"no mirror or engine", DownloadOutcome(), false, "no mirror or no download engine"},
        {"file refused", notStarted, false, "download file could not be made"},
        {"no descriptor left", noDescriptor, false,
         "the download file could not be made: Too many open files (EMFILE)"},
        {"another's folder", foreignFolder, false, "its folder must be the user's own"},
        {"no memory", noMemory, false,
         "the download did not start: Cannot allocate memory (ENOMEM)"},
        {"404", Ended(KSXDL_END_REFUSED, 404), false, "the server refused the file (status 404)"},
        {"reset after samples", Ended(KSXDL_END_BROKEN, 56, "Connection reset by peer"), true,
         "the transfer broke off: Connection reset by peer"},
        {"disk full", Ended(KSXDL_END_WRITE, ENOSPC), true,
         "the download file could not be written: No space left on device"},
        {"redirect", Ended(KSXDL_END_REDIRECT, 302, "redirect to another host or scheme refused"),
         false, "a redirect was refused (status 302): redirect to another host"},
        {"refused connection", Ended(KSXDL_END_CONNECT, 7, "Connection refused"), false,
         "no connection to the mirror: Connection refused"},
        {"stalled", Ended(KSXDL_END_STALLED, 0), true, "sent nothing for the stall time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cause = DescribeDownloadFailure(c.outcome, c.bSamples);
        // The first character of an empty cause is the terminating zero, which makes this
        // comparison the expected answer of DownloadDelivered.
        EXPECT_EQ(DownloadDelivered(c.outcome, c.bSamples), *c.cause == 0);
        // A delivered case must give exactly no text. For the others a substring is enough, so the
        // description may say more around the cause.
        if (*c.cause == 0)
            EXPECT_EQ(cause, "");
        else
            EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
    }
}

}  // namespace
