// SPDX-License-Identifier: Apache-2.0
// A program of the build run as a service for a test: started with its
// arguments, waited for until it prints its ready line, killed (SIGKILL) and
// reaped when the object goes or on Kill.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"

extern char** environ;

namespace ksxtest {

class ServiceProcess {
public:
    ServiceProcess() = default;
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;
    ~ServiceProcess() { Kill(); }

    // program: a file beside the test binary. True once a line containing
    // ready has been printed (within 10 s).
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& ready = "serving") {
        std::string path = ksx::WideToNarrow(ksx::GetExecutableDir()) + program;
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int error = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (error != 0) {
            close(fds[0]);
            m_pid = -1;
            return false;
        }
        std::string output;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (output.find(ready) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fd{fds[0], POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char buffer[256];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        return output.find(ready) != std::string::npos;
    }

    void Kill() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

}  // namespace ksxtest
