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

}  // namespace ksxtest

// Skips the current test when no namespace can be made; otherwise runs body.
#define KSX_RUN_IN_NETNS(options, body)                                   \
    do {                                                                  \
        std::string ksxWhy_;                                              \
        if (!::ksxtest::RunInNetNamespace((options), (body), &ksxWhy_)) { \
            GTEST_SKIP() << "no network namespace: " << ksxWhy_;          \
        }                                                                 \
    } while (0)
