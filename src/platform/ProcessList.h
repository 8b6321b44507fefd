// SPDX-License-Identifier: Apache-2.0
// The processes of the machine by image name, as the instance search asks for
// them. A process's image name here is the file name of its executable
// (/proc/<pid>/exe, the target of a link the user started it through).
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace ksx {

struct ProcessImage {
    DWORD dwPid = 0;
    std::wstring strImageName;  // "orlspeedtest"
};

// Every process whose executable this user may read. Processes of other
// users (their exe link is closed to us), kernel threads (no exe) and
// processes that end during the walk are left out.
std::vector<ProcessImage> ListProcessImages();

// The image name of an exe link's target: its last path component, without
// the " (deleted)" the kernel appends once the file was replaced or removed
// (an instance started before an upgrade is still that program).
std::wstring ImageNameOfExeLink(const std::wstring& strTarget);

// The file name that stands for a logical image name: programs here carry no
// ".exe", so "OrlSpeedTest.exe" (any case of the suffix) is "OrlSpeedTest";
// a name without that suffix stays. Names are compared without regard to
// case, so this matches the file "orlspeedtest".
std::wstring ImageFileName(const std::wstring& strLogicalName);

}  // namespace ksx
