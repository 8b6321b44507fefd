// SPDX-License-Identifier: Apache-2.0
#include "platform/Event.h"
#include "platform/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks events as one thread sees them and as signals between threads. A manual-reset event
// satisfies waits until it is reset, while an auto-reset event is used up by the first wait that
// succeeds. Waiting for several events is checked both for all of them and for any one, and a
// timeout of 0 serves to ask for the state without blocking.
TEST(EventTest, ManualResetStaysSetAutoResetReleasesOneWaiter) {
    HANDLE hManual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hAuto = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(hManual, nullptr);
    ASSERT_NE(hAuto, nullptr);
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(hManual));
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(hManual));
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(hAuto, 0), WAIT_OBJECT_0);  // initially set
    EXPECT_EQ(WaitForSingleObject(hAuto, 0), WAIT_TIMEOUT);   // and taken
    EXPECT_TRUE(CloseHandle(hManual));
    EXPECT_TRUE(CloseHandle(hAuto));
    // A closed handle is refused, not used.
    EXPECT_FALSE(SetEvent(hManual));
    // An event with a name cannot be created.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"Named"), nullptr);
}

TEST(EventTest, WaitingForSeveralEventsSetOnOtherThreads) {
    HANDLE events[3];
    for (HANDLE& h : events)
        h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // None is set yet, so waiting for all runs into the 20 ms limit.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 20), WAIT_TIMEOUT);
    std::thread setter([&] {
        for (HANDLE h : events)
            SetEvent(h);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();

    ResetEvent(events[0]);
    ResetEvent(events[1]);
    // The first two were reset, so only the third satisfies the wait. The result carries its
    // index, 2.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    ResetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), WAIT_TIMEOUT);
    for (HANDLE h : events)
        CloseHandle(h);
    // An empty list is an error, not a wait that succeeds at once.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, TRUE, 0), WAIT_FAILED);
}

}  // namespace
