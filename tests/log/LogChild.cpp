// SPDX-License-Identifier: Apache-2.0
#include "LogChild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

extern char** environ;

namespace logtest {

std::string ChildPath() {
    return ksx::WideToNarrow(ksx::GetExecutableDir()) + "ksxlog_child";
}

CChild::CChild(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env)
    : m_strOut(ksxtest::UniquePath("child-out")), m_strErr(ksxtest::UniquePath("child-err")) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
        bool replaced = false;
        for (const std::string& mine : env)
            replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    std::vector<char*> a, p;
    for (std::string& s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : envp)
        p.push_back(s.data());
    p.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_strOut.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_strErr.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, a.data(), p.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildRun CChild::Wait() {
    ChildRun run;
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ksxtest::ReadFile(m_strOut);
    run.err = ksxtest::ReadFile(m_strErr);
    return run;
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env) {
    return CChild(program, args, env).Wait();
}

}  // namespace logtest
