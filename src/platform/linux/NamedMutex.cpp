#include "platform/NamedMutex.h"

#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/LastError.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/linux/SharedFiles.h"

namespace {

constexpr wchar_t kGlobalPrefix[] = L"Global\\";

// One mutex of this process: the lock file's descriptor, and the in-process
// lock that keeps the process's own threads apart (flock alone would let
// every thread of the process through once one holds it).
struct MutexState {
    int nFd = -1;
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
        if (s.nDepth == 0) {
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

}  // namespace ksx

HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const wchar_t* name) {
    std::wstring strName = name ? name : L"";
    std::size_t prefix = sizeof kGlobalPrefix / sizeof(wchar_t) - 1;
    if (strName.size() <= prefix || strName.compare(0, prefix, kGlobalPrefix) != 0) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::string base = ksx::WideToNarrow(strName.substr(prefix));
    for (char& c : base) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    std::string path = ksx::GlobalLockDir() + "/ksx-mutex-" + base + ".lock";
    bool allAccess =
        attributes && attributes->lpSecurityDescriptor == ksx::AllAccessSecurityDescriptor();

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
            state = std::make_shared<MutexState>();
            state->nFd = fd;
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
