// SPDX-License-Identifier: Apache-2.0
#include "CliTerminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace ksxcli {

namespace {

std::atomic<bool> g_bResized{false};

extern "C" void OnResize(int) {
    g_bResized.store(true);
}

}  // namespace

int TerminalColumns(int fd) {
    winsize size{};
    if (isatty(fd) == 0 || ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void WatchTerminalResize() {
    struct sigaction action {};
    action.sa_handler = OnResize;
    // A resize must not break off a system call the program is in.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
}

bool TakeTerminalResize() {
    return g_bResized.exchange(false);
}

}  // namespace ksxcli
