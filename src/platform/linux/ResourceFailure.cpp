// SPDX-License-Identifier: Apache-2.0
#include "platform/ResourceFailure.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "ksxbase/ErrnoText.h"

namespace ksx {
namespace {

std::atomic<ResourceFailureHandler> g_handler{nullptr};

}  // namespace

void SetResourceFailureHandler(ResourceFailureHandler handler) {
    g_handler.store(handler);
}

void ReportResourceFailure(int error) {
    if (ResourceFailureHandler handler = g_handler.load())
        handler(error);
    // EX_SOFTWARE of sysexits: the program could not go on.
    const std::string text = "out of resources: " + DescribeErrno(error) + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(70);
}

}  // namespace ksx
