// SPDX-License-Identifier: Apache-2.0
// Runs test code inside a network namespace of its own: a loopback interface
// and nothing else, so whatever the code sends cannot leave the machine.
#pragma once

#include <functional>
#include <string>

namespace ksxtest {

struct NetNamespaceOptions {
    // Loopback does not answer ICMP echo requests (a host that is down).
    bool ignoreEcho = false;
};

// Runs body on a thread that has moved into a fresh network namespace with
// loopback up. Returns false, with the reason, when no namespace can be made
// here (no CAP_SYS_ADMIN); body has then not run.
bool RunInNetNamespace(const NetNamespaceOptions& options, const std::function<void()>& body,
                       std::string* why);

// Whether the calling thread may open an ICMP socket (raw or datagram), as
// the real probe needs.
bool CanOpenIcmpSocket();

// Takes CAP_NET_RAW from the calling thread, from the threads it starts and
// from the programs they run (the bounding set too, so a program started as
// root does not get it back). Inside a fresh namespace, whose
// ping_group_range admits nobody to the ICMP datagram socket, every ICMP
// socket is then refused: an account without the rights the probe needs.
bool DropRawSocketRight();

// A TCP socket listening on a loopback address (127.0.0.1 unless told; an
// IPv6 one such as "::1" too) in the calling thread's namespace; nothing accepts, the kernel completes the
// handshakes. Backlog 0 with a few connections queued makes a listener that
// no longer answers a SYN.
class LoopbackListener {
public:
    explicit LoopbackListener(int nBacklog = 16, std::string strAddress = "127.0.0.1");
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    // 0 when the socket could not be made.
    int port() const { return m_nPort; }
    // "<address>:<port>" ("[<address>]:<port>" for IPv6), a mirror host as
    // mirror.xml names it.
    std::string Host() const;

private:
    std::string m_strAddress;
    int m_nFd = -1;
    int m_nPort = 0;
};

}  // namespace ksxtest

// Skips the current test when no namespace can be made; otherwise runs body.
#define KSX_RUN_IN_NETNS(options, body)                                   \
    do {                                                                  \
        std::string ksxWhy_;                                              \
        if (!::ksxtest::RunInNetNamespace((options), (body), &ksxWhy_)) { \
            GTEST_SKIP() << "no network namespace: " << ksxWhy_;          \
        }                                                                 \
    } while (0)
