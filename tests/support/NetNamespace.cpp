// SPDX-License-Identifier: Apache-2.0
#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/IcmpSocket.h"

namespace ksxtest {
namespace {

// Moves a worker thread into a new network namespace, brings its loopback interface up and runs
// the caller's code there. Setup steps report failure through a reason string, and the code runs
// only when all of them succeeded. Beside this stand helpers for code run inside: one tests for
// ICMP sockets, one gives up the right to raw sockets, and a listener holds a TCP port open.
bool BringLoopbackUp(std::string* why) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the present flags first, because the set call replaces the whole word and would
    // otherwise clear the others.
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!ok)
        *why = std::string("bringing lo up: ") + std::strerror(errno);
    close(s);
    return ok;
}

bool WriteSysctl(const char* path, const char* value, std::string* why) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    // A short write counts as a failure too, so the setting is either written whole or reported.
    bool ok =
        fd >= 0 && write(fd, value, std::strlen(value)) == static_cast<ssize_t>(std::strlen(value));
    if (!ok)
        *why = std::string(path) + ": " + std::strerror(errno);
    if (fd >= 0)
        close(fd);
    return ok;
}

}  // namespace

bool RunInNetNamespace(const NetNamespaceOptions& options, const std::function<void()>& body,
                       std::string* why) {
    bool ran = false;
    // The namespace belongs to this thread alone; the test's other threads
    // and the rest of the process stay where they are.
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (!BringLoopbackUp(why))
            return;
        if (options.ignoreEcho &&
            !WriteSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1", why)) {
            return;
        }
        // Set before the body runs: the result says that the body was started, not how it went.
        ran = true;
        body();
    });
    // The worker writes to this function's locals and to the caller's string by reference, so it
    // must end before they are read.
    worker.join();
    return ran;
}

bool CanOpenIcmpSocket() {
    bool bHeader = false;
    ksx::sock::Socket s = ksx::sock::OpenIcmpSocket(&bHeader);
    ksx::sock::CloseSocket(s);
    return s != ksx::sock::kInvalidSocket;
}

bool DropRawSocketRight() {
    // Needs CAP_SETPCAP. The bounding set limits what a later exec can gain, while the thread's
    // present rights are untouched until capset below.
    if (prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0)
        return false;
    // Pid 0 means the calling thread. Version 3 of the interface splits each set into two 32-bit
    // words, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_NET_RAW is 13, so this is bit 13 of word 0. The other bits go back as capget returned
    // them.
    const unsigned bit = 1u << (CAP_NET_RAW % 32);
    data[CAP_NET_RAW / 32].effective &= ~bit;
    data[CAP_NET_RAW / 32].permitted &= ~bit;
    data[CAP_NET_RAW / 32].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

LoopbackListener::LoopbackListener(int nBacklog, std::string strAddress)
    : m_strAddress(std::move(strAddress)) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    // A colon occurs in IPv6 addresses but not in dotted IPv4 ones, so it is enough to choose the
    // family; Host() uses the same test.
    if (m_strAddress.find(':') != std::string::npos) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr);
        sin6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, m_strAddress.c_str(), &sin6->sin6_addr) != 1)
            return;
        len = sizeof *sin6;
    } else {
        auto* sin = reinterpret_cast<sockaddr_in*>(&addr);
        sin->sin_family = AF_INET;
        if (inet_pton(AF_INET, m_strAddress.c_str(), &sin->sin_addr) != 1)
            return;
        len = sizeof *sin;
    }
    m_nFd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is still 0 here, so the kernel assigns one. When a step fails the port member stays
    // 0, and the destructor closes whatever descriptor was opened.
    if (m_nFd < 0 || bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(m_nFd, nBacklog) != 0 ||
        getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return;
    }
    m_nPort = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (m_nFd >= 0)
        close(m_nFd);
}

std::string LoopbackListener::Host() const {
    // The brackets keep the address's own colons apart from the port's: "::1" with port 8080
    // becomes "[::1]:8080".
    if (m_strAddress.find(':') != std::string::npos)
        return "[" + m_strAddress + "]:" + std::to_string(m_nPort);
    return m_strAddress + ":" + std::to_string(m_nPort);
}

}  // namespace ksxtest
