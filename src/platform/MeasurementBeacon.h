// SPDX-License-Identifier: Apache-2.0
// Whether another speed test measures on this machine at the same time. A
// measuring process puts up a beacon, an abstract Unix socket named after
// its process id; every process of the machine (of its network namespace)
// sees the beacons of all users, without a file to leave behind: the kernel
// takes a beacon down with its process.
//
// $KSX_LOCK_DIR, when set, keeps the beacons to the processes that share
// its value, as it keeps the machine-wide locks (tests run side by side).
#pragma once

#include <string>
#include <vector>

namespace ksx {

class CMeasurementBeacon {
public:
    CMeasurementBeacon() = default;
    ~CMeasurementBeacon();
    CMeasurementBeacon(const CMeasurementBeacon&) = delete;
    CMeasurementBeacon& operator=(const CMeasurementBeacon&) = delete;

    // Puts the beacon up (false when the socket cannot be made) or takes it
    // down; both may be called again.
    bool Raise();
    void Lower();
    bool IsRaised() const { return m_nFd >= 0; }

private:
    int m_nFd = -1;
};

// The process ids whose beacon is up, this process's own included.
std::vector<int> MeasuringProcesses();

// Whether a process with this id exists (of any user).
bool IsProcessAlive(int nPid);

// The abstract socket name of a beacon of process nPid within a scope, and
// the pid that an entry of /proc/net/unix ("@name") stands for, or -1 for
// another socket or another scope. Pure.
std::string BeaconName(const std::string& strScope, int nPid);
int BeaconPid(const std::string& strScope, const std::string& strProcNetUnixPath);

// The scope this process's beacons belong to ("machine", or one derived from
// $KSX_LOCK_DIR).
std::string BeaconScope();

}  // namespace ksx
