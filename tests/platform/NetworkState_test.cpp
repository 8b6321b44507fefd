// SPDX-License-Identifier: Apache-2.0
// The network availability test in a network namespace of the test's own:
// only loopback there, so no network; a veth pair with an address and a
// default route gives one without anything leaving the namespace.
#include "platform/NetworkState.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/NetNamespace.h"

namespace {

TEST(NetworkState, LoopbackAloneIsNoNetwork) {
    BOOL bResult = 1;
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, [&] { bResult = KSXIsNetWorkOK(); });
    EXPECT_EQ(bResult, 0);
}

TEST(NetworkState, AnInterfaceWithAnAddressAndARouteIsANetwork) {
    BOOL bDown = 1;
    BOOL bUp = 0;
    bool bMade = false;
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, [&] {
        // Both ends stay inside this namespace; the route leads to the peer.
        bMade = std::system("ip link add ksxa type veth peer name ksxb 2>/dev/null") == 0 &&
                std::system("ip addr add 10.99.0.1/24 dev ksxa") == 0 &&
                std::system("ip link set ksxb up") == 0;
        bDown = KSXIsNetWorkOK();  // ksxa still down
        bMade = bMade && std::system("ip link set ksxa up") == 0 &&
                std::system("ip route add default via 10.99.0.2 dev ksxa 2>/dev/null") == 0;
        bUp = KSXIsNetWorkOK();
    });
    if (!bMade)
        GTEST_SKIP() << "cannot make a veth pair here";
    EXPECT_EQ(bDown, 0);
    EXPECT_EQ(bUp, 1);
}

TEST(NetworkState, ATestDecidesTheAnswer) {
    ksx::SetNetworkCheckForTesting([] { return false; });
    EXPECT_EQ(KSXIsNetWorkOK(), 0);
    ksx::SetNetworkCheckForTesting([] { return true; });
    EXPECT_EQ(KSXIsNetWorkOK(), 1);
    ksx::SetNetworkCheckForTesting(nullptr);
}

}  // namespace
