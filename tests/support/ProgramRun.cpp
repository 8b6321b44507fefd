// SPDX-License-Identifier: Apache-2.0
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "support/TestEnv.h"

extern char** environ;

namespace ksxtest {

namespace {

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// This process's environment without the entries the overrides name, then
// the overrides.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool bOverridden = false;
        for (const std::string& o : overrides)
            bOverridden = bOverridden || NameOf(o) == NameOf(*e);
        if (!bOverridden)
            env.emplace_back(*e);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int WaitFor(pid_t pid, std::chrono::seconds limit) {
    int status = 0;
    if (limit.count() == 0) {
        waitpid(pid, &status, 0);
        return status;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args, const ProgramRunOptions& options) {
    ProgramRun run;
    if (args.empty())
        return run;
    // Files, not pipes: a program that writes much cannot block on a reader.
    const std::string outPath = UniquePath("out");
    const std::string errPath = UniquePath("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argStore = args;
    std::vector<char*> argv = Pointers(argStore);
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    if (!options.m_env.empty()) {
        envStore = Environment(options.m_env);
        envp = Pointers(envStore);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                                envp.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    const int status = WaitFor(pid, options.m_limit);
    run.m_nSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + run.m_nSignal;
    run.m_strOut = ReadFile(outPath);
    run.m_strErr = ReadFile(errPath);
    return run;
}

}  // namespace ksxtest
