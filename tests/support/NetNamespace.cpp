#include "support/NetNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace ksxtest {
namespace {

bool BringLoopbackUp(std::string* why) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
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
        ran = true;
        body();
    });
    worker.join();
    return ran;
}

}  // namespace ksxtest
