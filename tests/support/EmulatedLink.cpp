// SPDX-License-Identifier: Apache-2.0
#include "support/EmulatedLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/NetNamespace.h"

namespace ksxtest {
namespace {

using Clock = std::chrono::steady_clock;

// Each device is alone in its namespace, so one name serves both.
constexpr const char* kDevice = "ksxlink0";
constexpr auto kReadyWait = std::chrono::seconds(10);
constexpr auto kEndWait = std::chrono::seconds(10);

std::string Errno(const std::string& strWhat) {
    return strWhat + ": " + std::strerror(errno);
}

// Reads from fd until a line ends, fd ends or the deadline passes; the text
// read without its line end.
std::string ReadLine(int fd, Clock::time_point deadline, bool* pbEnded = nullptr) {
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return line;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) {
            if (pbEnded != nullptr)
                *pbEnded = true;
            return line;
        }
        if (c == '\n')
            return line;
        line += c;
    }
}

// One of the emulator's closing lines: which direction, and its counts.
bool ParseCounters(const std::string& line, std::string* pDirection,
                   EmulatedLinkCounters* pCounters) {
    char szDirection[16] = {};
    unsigned long long in = 0, lost = 0, overflow = 0, out = 0;
    if (std::sscanf(line.c_str(),
                    "{\"direction\":\"%15[^\"]\",\"in\":%llu,\"lost\":%llu,\"overflow\":%llu,"
                    "\"out\":%llu",
                    szDirection, &in, &lost, &overflow, &out) != 5) {
        return false;
    }
    *pDirection = szDirection;
    *pCounters = EmulatedLinkCounters{in, lost, overflow, out};
    return true;
}

// Gives the calling thread's namespace's device its address and its peer's
// (a point-to-point link, so the route to the peer comes with it) and brings
// it up.
bool AddressDevice(const char* pszLocal, const char* pszPeer, std::string* pWhy) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *pWhy = Errno("socket");
        return false;
    }
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", kDevice);
    auto set = [&](unsigned long request, const char* pszAddress, const char* pszWhat) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
        *sin = sockaddr_in{};
        sin->sin_family = AF_INET;
        if (inet_pton(AF_INET, pszAddress, &sin->sin_addr) == 1 && ioctl(s, request, &ifr) == 0)
            return true;
        *pWhy = Errno(std::string(pszWhat) + " " + pszAddress + " on " + kDevice);
        return false;
    };
    bool ok = set(SIOCSIFADDR, pszLocal, "address") &&
              set(SIOCSIFNETMASK, "255.255.255.255", "netmask") &&
              set(SIOCSIFDSTADDR, pszPeer, "peer address");
    if (ok) {
        ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        if (!ok)
            *pWhy = Errno(std::string("bringing ") + kDevice + " up");
    }
    close(s);
    return ok;
}

}  // namespace

EmulatedLink::EmulatedLink(const EmulatedLinkOptions& options) {
    if (MakeNamespaces() && StartEmulator(options))
        AddressDevices();
}

EmulatedLink::~EmulatedLink() {
    Stop(nullptr, nullptr);
    for (int fd : m_nNamespace) {
        if (fd >= 0)
            close(fd);
    }
}

const char* EmulatedLink::Address(Side side) {
    return side == kServer ? "10.77.0.1" : "10.77.0.2";
}

void EmulatedLink::Fail(std::string strWhy, bool bUnavailable) {
    if (!m_strWhy.empty())
        return;
    m_strWhy = std::move(strWhy);
    m_bUnavailable = bUnavailable;
}

bool EmulatedLink::MakeNamespaces() {
    const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) {
        Fail(Errno("no /dev/net/tun"), true);
        return false;
    }
    close(tun);
    for (int& fd : m_nNamespace) {
        std::string why;
        const bool made = RunInNetNamespace(
            NetNamespaceOptions{},
            [&] { fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC); }, &why);
        if (!made) {
            Fail("no network namespace: " + why, true);
            return false;
        }
        if (fd < 0) {
            Fail(Errno("opening a new namespace"));
            return false;
        }
    }
    return true;
}

bool EmulatedLink::StartEmulator(const EmulatedLinkOptions& options) {
    const std::string strProgram = ksx::WideToNarrow(ksx::GetExecutableDir()) + "linkemu";
    if (access(strProgram.c_str(), X_OK) != 0) {
        Fail(Errno("no link emulator beside the test (" + strProgram + ")"));
        return false;
    }
    // The emulator opens our descriptors of the namespaces through /proc.
    auto nsPath = [](int fd) {
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    };
    char szLoss[32];
    std::snprintf(szLoss, sizeof szLoss, "%.17g", options.dLoss);
    std::vector<std::string> args = {strProgram,
                                     "--netns-a",
                                     nsPath(m_nNamespace[kServer]),
                                     "--dev-a",
                                     kDevice,
                                     "--netns-b",
                                     nsPath(m_nNamespace[kClient]),
                                     "--dev-b",
                                     kDevice,
                                     "--rate",
                                     std::to_string(options.ullRateBitsPerSecond),
                                     "--delay-us",
                                     std::to_string(options.llOneWayDelayUs),
                                     "--loss",
                                     szLoss,
                                     "--seed",
                                     std::to_string(options.ullSeed)};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Fail(Errno("pipe"));
        return false;
    }
    std::promise<pid_t> started;
    std::future<pid_t> pid = started.get_future();
    m_keeper = std::thread([&started, &argv, nOut = fds[1], released = m_release.get_future()] {
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            // Only what is safe between fork and exec in a threaded process.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(nOut, STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        started.set_value(child);
        released.wait();
    });
    m_nPid = pid.get();
    close(fds[1]);
    m_nOut = fds[0];
    if (m_nPid < 0) {
        Fail(Errno("fork"));
        return false;
    }
    const std::string line = ReadLine(m_nOut, Clock::now() + kReadyWait);
    if (line.rfind("ready", 0) != 0) {
        Fail("the link emulator did not get ready" +
             (line.empty() ? std::string() : " (it said \"" + line + "\")") +
             "; its standard error tells why");
        return false;
    }
    return true;
}

bool EmulatedLink::AddressDevices() {
    for (Side side : {kServer, kClient}) {
        const Side peer = side == kServer ? kClient : kServer;
        std::string why;
        bool done = false;
        RunIn(side, [&] { done = AddressDevice(Address(side), Address(peer), &why); });
        if (!done) {
            Fail(why.empty() ? "cannot enter the link's namespace" : why);
            return false;
        }
    }
    return true;
}

bool EmulatedLink::RunIn(Side side, const std::function<void()>& body) const {
    bool ran = false;
    const int fd = m_nNamespace[side];
    // The namespace belongs to this thread alone; the caller stays where it is.
    std::thread worker([&] {
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
            return;
        ran = true;
        body();
    });
    worker.join();
    return ran;
}

bool EmulatedLink::Stop(EmulatedLinkCounters* pToClient, EmulatedLinkCounters* pToServer) {
    bool ok = false;
    if (m_nPid > 0) {
        kill(m_nPid, SIGTERM);
        // The emulator prints its counters as it ends, then its output ends.
        const Clock::time_point deadline = Clock::now() + kEndWait;
        int nCounted = 0;
        bool ended = false;
        while (!ended && Clock::now() < deadline) {
            std::string direction;
            EmulatedLinkCounters counters;
            if (!ParseCounters(ReadLine(m_nOut, deadline, &ended), &direction, &counters))
                continue;
            EmulatedLinkCounters* pTo = direction == "a_to_b" ? pToClient : pToServer;
            if (pTo != nullptr)
                *pTo = counters;
            ++nCounted;
        }
        if (!ended)
            kill(m_nPid, SIGKILL);
        int status = 0;
        ok = waitpid(m_nPid, &status, 0) == m_nPid && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0 && nCounted == 2;
        m_nPid = -1;
    }
    if (m_nOut >= 0) {
        close(m_nOut);
        m_nOut = -1;
    }
    if (m_keeper.joinable()) {
        m_release.set_value();
        m_keeper.join();
    }
    return ok;
}

}  // namespace ksxtest
