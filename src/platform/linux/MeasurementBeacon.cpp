// SPDX-License-Identifier: Apache-2.0
#include "platform/MeasurementBeacon.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace ksx {

namespace {

constexpr const char* kPrefix = "orlspeedtest-measuring/";

}  // namespace

std::string BeaconScope() {
    const char* pszDir = std::getenv("KSX_LOCK_DIR");
    if (pszDir == nullptr || *pszDir == 0)
        return "machine";
    // A short, fixed form: the name of an abstract socket is bounded.
    return "dir" + std::to_string(std::hash<std::string>{}(pszDir));
}

std::string BeaconName(const std::string& strScope, int nPid) {
    return kPrefix + strScope + "/" + std::to_string(nPid);
}

int BeaconPid(const std::string& strScope, const std::string& strPath) {
    const std::string strHead = "@" + std::string(kPrefix) + strScope + "/";
    if (strPath.rfind(strHead, 0) != 0)
        return -1;
    const std::string strPid = strPath.substr(strHead.size());
    if (strPid.empty() || strPid.size() > 9 ||
        strPid.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::atoi(strPid.c_str());
}

bool IsProcessAlive(int nPid) {
    return nPid > 0 && (kill(nPid, 0) == 0 || errno == EPERM);
}

CMeasurementBeacon::~CMeasurementBeacon() {
    Lower();
}

bool CMeasurementBeacon::Raise() {
    if (m_nFd >= 0)
        return true;
    const std::string strName = BeaconName(BeaconScope(), static_cast<int>(getpid()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (strName.size() + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + 1, strName.data(), strName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strName.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}

void CMeasurementBeacon::Lower() {
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = -1;
}

std::vector<int> MeasuringProcesses() {
    std::vector<int> pids;
    std::ifstream in("/proc/net/unix");
    const std::string strScope = BeaconScope();
    std::string strLine;
    std::getline(in, strLine);  // the header
    while (std::getline(in, strLine)) {
        // "Num RefCount Protocol Flags Type St Inode Path": the path is the
        // eighth field, when there is one.
        std::istringstream fields(strLine);
        std::string strField;
        std::string strPath;
        for (int i = 0; i < 8 && fields >> strField; ++i) {
            if (i == 7)
                strPath = strField;
        }
        const int nPid = BeaconPid(strScope, strPath);
        if (nPid > 0)
            pids.push_back(nPid);
    }
    return pids;
}

}  // namespace ksx
