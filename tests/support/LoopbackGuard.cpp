// SPDX-License-Identifier: Apache-2.0
#include "support/LoopbackGuard.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace ksxtest {
namespace {

bool RefuseOrAbort(const char* host) {
    if (IsLoopbackProbeTarget(host))
        return true;
    std::fprintf(stderr,
                 "\n*** network rule broken: a test asked the real probe to ping \"%s\".\n"
                 "*** Tests may only probe loopback hosts; inject a probe to test other lists.\n",
                 host);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

bool IsLoopbackProbeTarget(const char* host) {
    const std::string name = NetAddrProvider::ProbeHostName(host);
    if (name.empty() || name == "localhost")
        return true;
    constexpr std::string_view kInvalid = ".invalid";
    if (name.size() > kInvalid.size() &&
        std::string_view(name).substr(name.size() - kInvalid.size()) == kInvalid) {
        return true;
    }
    in6_addr addr6{};
    if (inet_pton(AF_INET6, name.c_str(), &addr6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&addr6);
    in_addr addr{};
    // inet_pton takes only the strict dotted form, so "127.1" or
    // "127.0.0.1.example" do not pass for loopback.
    if (inet_pton(AF_INET, name.c_str(), &addr) != 1)
        return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

void InstallLoopbackGuard() {
    NetAddrProvider::SetProbeGuard(&RefuseOrAbort);
}

bool MirrorFileIsLoopbackOnly(std::string* why) {
    const std::wstring path = NetAddrProvider::GetMirrorXmlPath();
    const std::vector<NetAddrInfo> mirrors = NetAddrProvider::ReadMirrorFile(path);
    if (mirrors.empty()) {
        *why = ksx::WideToNarrow(path) +
               " is missing or lists no mirror: a catalogue would probe the built-in mirrors";
        return false;
    }
    for (const NetAddrInfo& info : mirrors) {
        if (info.m_strHost.empty() || !IsLoopbackProbeTarget(info.m_strHost.c_str())) {
            *why =
                ksx::WideToNarrow(path) + " lists the non-loopback host \"" + info.m_strHost + "\"";
            return false;
        }
    }
    return true;
}

namespace {

// Before any test: the mirror list beside the binary names only loopback
// hosts, and the real probe refuses every other.
bool GuardBeforeTests(std::string* why) {
    if (!MirrorFileIsLoopbackOnly(why))
        return false;
    // A test binary run from an installed tree would find the worldwide
    // list where the programs look for it.
    const std::wstring world = NetAddrProvider::GetWorldMirrorPath();
    if (!NetAddrProvider::ReadMirrorFile(world).empty()) {
        *why = ksx::WideToNarrow(world) + " is a worldwide mirror list beside the tests";
        return false;
    }
    InstallLoopbackGuard();
    return true;
}

const bool kGuardRegistered = AddStartupCheck(&GuardBeforeTests);

}  // namespace

}  // namespace ksxtest
