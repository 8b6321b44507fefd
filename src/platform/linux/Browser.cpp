// SPDX-License-Identifier: Apache-2.0
#include "platform/Browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/TextConv.h"
#include "platform/Thread.h"

extern char** environ;

namespace ksx {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// One word of a command with "%s" as the address and "%%" as '%'; whether it
// held a "%s".
bool SubstituteAddress(std::string& word, const std::string& address) {
    std::string out;
    bool bUsed = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
            out += address;
            bUsed = true;
            ++i;
        } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += word[i];
        }
    }
    word = std::move(out);
    return bUsed;
}

bool IsRefusedAddress(const std::string& address) {
    if (address.empty() || address.front() == '-')
        return true;
    for (char c : address) {
        const unsigned char uc = static_cast<unsigned char>(c);
        if (uc < 0x20 || uc == 0x7F)
            return true;
    }
    return false;
}

// Starts argv detached from the caller: its own session, standard input from
// /dev/null, no descriptor of the program beyond standard output and error
// (an inherited lock file would keep the program's single-instance lock
// held after it ends), signals at their defaults.
bool Spawn(const std::vector<std::string>& command, pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

// The browser runs as long as the user keeps it; a thread of its own waits
// for it so that it leaves no zombie behind.
void ReapWhenDone(pid_t pid) {
    const bool bStarted = StartDetachedThread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    if (!bStarted)
        waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

std::vector<std::vector<std::string>> BrowserCommands(const char* browserVar,
                                                      const std::string& address) {
    std::vector<std::vector<std::string>> commands;
    if (browserVar == nullptr || *browserVar == '\0') {
        commands.push_back({"xdg-open", address});
        return commands;
    }
    for (std::string entry : Split(browserVar, ':')) {
        for (char& c : entry) {
            if (c == '\t')
                c = ' ';
        }
        std::vector<std::string> words;
        for (std::string& word : Split(entry, ' ')) {
            if (!word.empty())
                words.push_back(std::move(word));
        }
        if (words.empty())
            continue;
        bool bPlaced = false;
        for (std::size_t i = 1; i < words.size(); ++i)
            bPlaced = SubstituteAddress(words[i], address) || bPlaced;
        if (!bPlaced)
            words.push_back(address);
        commands.push_back(std::move(words));
    }
    return commands;
}

}  // namespace ksx

namespace utils {

int OpenUrlWithBrowser(const wchar_t* address) {
    const std::string strAddress = address != nullptr ? ksx::WideToNarrow(address) : std::string();
    if (ksx::IsRefusedAddress(strAddress)) {
        errno = EINVAL;
        return -1;
    }
    int nError = ENOENT;
    for (const std::vector<std::string>& command :
         ksx::BrowserCommands(std::getenv("BROWSER"), strAddress)) {
        pid_t pid = 0;
        if (ksx::Spawn(command, pid)) {
            ksx::ReapWhenDone(pid);
            return 0;
        }
        nError = errno;
    }
    errno = nError;
    return -1;
}

}  // namespace utils
