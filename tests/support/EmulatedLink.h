// SPDX-License-Identifier: Apache-2.0
// A link with a rate, a one-way delay and a loss per packet between two
// network namespaces of the test's own, carried by the link emulator beside
// the test binary (linkemu: a TUN device in each namespace). Code that
// RunIn() runs on one side reaches the other side's address only over the
// link: the server side is 10.77.0.1, the client side 10.77.0.2, and neither
// namespace has a route anywhere else.
//
// The namespaces have no names: descriptors held by this object and by the
// emulator keep them, so they go when both are gone, and nothing is left
// behind when a test fails or its process dies. The emulator ends with the
// object, or with the process (it is told by a death signal).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace ksxtest {

struct EmulatedLinkOptions {
    std::uint64_t ullRateBitsPerSecond = 0;
    std::int64_t llOneWayDelayUs = 0;
    double dLoss = 0;  // per packet, in each direction
    std::uint64_t ullSeed = 1;
};

// What the emulator counted in one direction (packets).
struct EmulatedLinkCounters {
    std::uint64_t ullIn = 0;
    std::uint64_t ullLost = 0;
    std::uint64_t ullOverflow = 0;  // dropped at the full queue in front of the rate
    std::uint64_t ullOut = 0;
};

class EmulatedLink {
public:
    enum Side { kServer = 0, kClient = 1 };

    // Makes the namespaces, starts the emulator between them and addresses
    // both devices; ok() tells whether the link is up.
    explicit EmulatedLink(const EmulatedLinkOptions& options);
    ~EmulatedLink();
    EmulatedLink(const EmulatedLink&) = delete;
    EmulatedLink& operator=(const EmulatedLink&) = delete;

    bool ok() const { return m_strWhy.empty(); }
    // Whether the link failed because this machine cannot make one (no
    // network namespaces, no /dev/net/tun): a reason for a test to skip.
    // Any other failure is one.
    bool Unavailable() const { return m_bUnavailable; }
    const std::string& Why() const { return m_strWhy; }

    static const char* Address(Side side);

    // Runs body on a thread moved into side's namespace and waits for it;
    // false, without running body, when the thread cannot move there.
    bool RunIn(Side side, const std::function<void()>& body) const;

    // Ends the emulator and reads what it counted: false when it did not end
    // cleanly or its counters cannot be read.
    bool Stop(EmulatedLinkCounters* pToClient, EmulatedLinkCounters* pToServer);

private:
    bool MakeNamespaces();
    bool StartEmulator(const EmulatedLinkOptions& options);
    bool AddressDevices();
    void Fail(std::string strWhy, bool bUnavailable = false);

    int m_nNamespace[2] = {-1, -1};
    pid_t m_nPid = -1;
    int m_nOut = -1;  // the emulator's standard output
    bool m_bUnavailable = false;
    std::string m_strWhy;
    // The thread that started the emulator and waits here until it has
    // ended: the death signal follows the thread, not the process.
    std::thread m_keeper;
    std::promise<void> m_release;
};

}  // namespace ksxtest
