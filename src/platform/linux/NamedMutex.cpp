// SPDX-License-Identifier: Apache-2.0
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/AllUsersProfile.h"
#include "platform/LastError.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/linux/SharedFiles.h"

namespace {

constexpr wchar_t kGlobalPrefix[] = L"Global\\";
constexpr wchar_t kLocalPrefix[] = L"Local\\";

bool HasPrefix(const std::wstring& name, const wchar_t* prefix, std::size_t length) {
    return name.size() >= length && name.compare(0, length, prefix) == 0;
}

// A folder only this user may enter, looked at without following a link.
bool IsPrivateDir(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// One mutex of this process: the lock file's descriptor, and the in-process
// lock that keeps the process's own threads apart (flock alone would let
// every thread of the process through once one holds it).
struct MutexState {
    int nFd = -1;
    bool bLocal = false;  // the lock file is held while the mutex is open
    std::recursive_timed_mutex inProcess;
    DWORD dwOwner = 0;
    int nDepth = 0;

    ~MutexState() {
        if (nFd >= 0)
            ::close(nFd);
    }
};

std::mutex g_registryLock;
std::map<std::string, std::weak_ptr<MutexState>> g_registry;

// A forked child shares its parent's lock-file descriptions, so a lock
// taken through them would not keep the two apart: the child's own
// CreateMutexW calls open fresh ones.
void ForgetMutexesInChild() {
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_atfork([] { g_registryLock.lock(); }, [] { g_registryLock.unlock(); },
                       [] {
                           g_registry.clear();
                           g_registryLock.unlock();
                       });
    });
}

// The lock file's base: the name without its namespace, no path separators.
std::string LockBaseName(std::wstring strBase) {
    std::string base = ksx::WideToNarrow(strBase);
    for (char& c : base) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    return base;
}

std::wstring WithoutLocalPrefix(const std::wstring& strName) {
    constexpr std::size_t kLocal = sizeof kLocalPrefix / sizeof(wchar_t) - 1;
    return HasPrefix(strName, kLocalPrefix, kLocal) ? strName.substr(kLocal) : strName;
}

// The holder says who it is: a later start hands over to that process and
// to no other.
void RecordHolder(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.data(), pid.size(), 0);
}

class CMutexObject final : public ksx::KernelObject {
public:
    explicit CMutexObject(std::shared_ptr<MutexState> state) : m_pState(std::move(state)) {}

    ~CMutexObject() override {
        // Closing the handle of a held mutex abandons it, as the kernel does
        // for a holder that dies.
        while (m_nHeld > 0)
            Release();
    }

    DWORD Wait(DWORD milliseconds) override {
        MutexState& s = *m_pState;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        if (milliseconds == INFINITE) {
            s.inProcess.lock();
        } else if (!s.inProcess.try_lock_until(deadline)) {
            return WAIT_TIMEOUT;
        }
        if (s.nDepth == 0 && !s.bLocal) {
            bool locked = false;
            if (milliseconds == INFINITE) {
                locked = ksx::LockWait(s.nFd, LOCK_EX);
            } else {
                for (;;) {
                    if (::flock(s.nFd, LOCK_EX | LOCK_NB) == 0) {
                        locked = true;
                        break;
                    }
                    if (errno != EWOULDBLOCK && errno != EINTR)
                        break;
                    if (std::chrono::steady_clock::now() >= deadline) {
                        s.inProcess.unlock();
                        return WAIT_TIMEOUT;
                    }
                    ::usleep(1000);
                }
            }
            if (!locked) {
                s.inProcess.unlock();
                return WAIT_FAILED;
            }
        }
        s.dwOwner = GetCurrentThreadId();
        ++s.nDepth;
        ++m_nHeld;
        return WAIT_OBJECT_0;
    }

    bool Release() {
        MutexState& s = *m_pState;
        if (s.nDepth == 0 || s.dwOwner != GetCurrentThreadId() || m_nHeld == 0)
            return false;
        --m_nHeld;
        if (--s.nDepth == 0) {
            s.dwOwner = 0;
            if (!s.bLocal)
                ::flock(s.nFd, LOCK_UN);
        }
        s.inProcess.unlock();
        return true;
    }

private:
    std::shared_ptr<MutexState> m_pState;
    int m_nHeld = 0;  // waits through this handle not yet released
};

}  // namespace

namespace ksx {

std::string GlobalLockDir() {
    const char* dir = std::getenv("KSX_LOCK_DIR");
    if (dir && *dir)
        return dir;
    if (::access("/run/lock", W_OK | X_OK) == 0)
        return "/run/lock";
    return "/tmp";
}

std::string UserLockDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateDir(runtime))
        return runtime;
    std::string dir = "/tmp/ksx-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first, as a link or a folder of
    // theirs: a lock file there would not keep this user's instances apart.
    return IsPrivateDir(dir) ? dir : std::string();
}

DWORD LocalMutexHolder(const wchar_t* name) {
    const std::wstring strBase = WithoutLocalPrefix(name != nullptr ? name : L"");
    const std::string dir = UserLockDir();
    if (strBase.empty() || dir.empty())
        return 0;
    const std::string path = dir + "/ksx-mutex-" + LockBaseName(strBase) + ".lock";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DWORD pid = 0;
    struct stat st {};
    // A lock nobody holds names nobody, whatever the file still says.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        char text[24] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            unsigned long value = 0;
            const auto [end, error] = std::from_chars(text, text + n, value);
            if (error == std::errc() && end < text + n && *end == '\n' && value > 0 &&
                value <= 0x7FFFFFFFul)
                pid = static_cast<DWORD>(value);
        }
    }
    ::close(fd);
    return pid;
}

}  // namespace ksx

HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const wchar_t* name) {
    std::wstring strName = name ? name : L"";
    constexpr std::size_t kGlobal = sizeof kGlobalPrefix / sizeof(wchar_t) - 1;
    const bool local = !HasPrefix(strName, kGlobalPrefix, kGlobal);
    std::wstring strBase = !local ? strName.substr(kGlobal) : WithoutLocalPrefix(strName);
    if (strBase.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::string base = LockBaseName(strBase);
    // A machine-wide name is the configuration store's lock. Under the
    // user's own profile folder it is the user's alone: a lock file that
    // every account could open would let another account hold it and stop
    // every access of this user. Only a shared profile folder shares it.
    const bool shared = !local && ksx::IsSharedAllUsersProfile();
    std::string dir = shared ? ksx::GlobalLockDir() : ksx::UserLockDir();
    if (dir.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string path = dir + "/ksx-mutex-" + base + ".lock";
    bool allAccess = shared && attributes &&
                     attributes->lpSecurityDescriptor == ksx::AllAccessSecurityDescriptor();

    ForgetMutexesInChild();
    std::shared_ptr<MutexState> state;
    bool existed = false;
    {
        std::lock_guard<std::mutex> guard(g_registryLock);
        state = g_registry[path].lock();
        existed = state != nullptr;
        if (!state) {
            int fd = ksx::OpenLockFile(path, allAccess ? 0666 : 0600);
            if (fd < 0) {
                SetLastError(errno == EACCES || errno == EPERM || errno == EROFS
                                 ? ERROR_ACCESS_DENIED
                                 : static_cast<DWORD>(errno));
                return nullptr;
            }
            if (local) {
                // Held for as long as the mutex is open here: a later process
                // learns from it that the name exists.
                while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EWOULDBLOCK) {
                        const int error = errno;
                        ::close(fd);
                        SetLastError(static_cast<DWORD>(error));
                        return nullptr;
                    }
                    existed = true;
                    ::close(fd);
                    fd = -1;
                    break;
                }
                if (fd >= 0)
                    RecordHolder(fd);
            }
            state = std::make_shared<MutexState>();
            state->nFd = fd;
            state->bLocal = local;
            // A mutex another process holds is not remembered: the next
            // CreateMutexW looks again, and may find it free by then.
            if (!existed)
                g_registry[path] = state;
        }
    }
    auto* object = new CMutexObject(state);
    HANDLE handle = ksx::MakeHandle(object);
    if (initialOwner)
        object->Wait(INFINITE);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto* object = dynamic_cast<CMutexObject*>(ksx::HandleObject(mutex));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!object->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return 0;
    }
    return 1;
}
