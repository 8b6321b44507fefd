// SPDX-License-Identifier: Apache-2.0
// The beacons by which one speed test sees another on this machine.
#include "platform/MeasurementBeacon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool Listed(int nPid) {
    const std::vector<int> pids = ksx::MeasuringProcesses();
    return std::find(pids.begin(), pids.end(), nPid) != pids.end();
}

TEST(MeasurementBeacon, NamesCarryTheScopeAndThePid) {
    EXPECT_EQ(ksx::BeaconName("machine", 42), "orlspeedtest-measuring/machine/42");
    struct Case {
        const char* pszPath;
        int nPid;
    };
    for (const Case& c : {Case{"@orlspeedtest-measuring/machine/42", 42},
                          Case{"@orlspeedtest-measuring/machine/", -1},
                          Case{"@orlspeedtest-measuring/machine/42x", -1},
                          Case{"@orlspeedtest-measuring/dir1/42", -1},  // another scope
                          Case{"/run/orlspeedtest-measuring/machine/42", -1},
                          Case{"@other/42", -1}, Case{"", -1}}) {
        EXPECT_EQ(ksx::BeaconPid("machine", c.pszPath), c.nPid) << c.pszPath;
    }
    EXPECT_NE(ksx::BeaconScope(), "machine") << "the test main sets KSX_LOCK_DIR";
}

// A beacon is seen while it is up, by this process and by another one, and
// goes with its process.
TEST(MeasurementBeacon, ABeaconIsSeenWhileItIsUp) {
    const int nSelf = static_cast<int>(getpid());
    ksx::CMeasurementBeacon beacon;
    EXPECT_FALSE(Listed(nSelf));
    ASSERT_TRUE(beacon.Raise());
    EXPECT_TRUE(beacon.Raise()) << "raised twice is still one beacon";
    EXPECT_TRUE(Listed(nSelf));
    beacon.Lower();
    EXPECT_FALSE(Listed(nSelf));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ksx::CMeasurementBeacon other;
        const char ok = other.Raise() ? '1' : '0';
        (void)!write(fds[1], &ok, 1);
        for (;;)
            pause();  // until the parent kills it
    }
    close(fds[1]);
    char ok = 0;
    ASSERT_EQ(read(fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    EXPECT_TRUE(Listed(child));
    EXPECT_TRUE(ksx::IsProcessAlive(child));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    EXPECT_FALSE(Listed(child)) << "the kernel takes it down with its process";
    EXPECT_FALSE(ksx::IsProcessAlive(child));
    EXPECT_TRUE(ksx::IsProcessAlive(1));
}

}  // namespace
