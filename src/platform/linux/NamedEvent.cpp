// SPDX-License-Identifier: Apache-2.0
#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/LastError.h"
#include "platform/TextConv.h"
#include "platform/linux/EventObject.h"

namespace {

// glibc keeps named semaphores as files of this folder.
bool SemaphoreOwner(const std::string& posixName, uid_t* pOwner) {
    struct stat st {};
    if (stat(("/dev/shm/sem." + posixName.substr(1)).c_str(), &st) != 0)
        return false;
    *pOwner = st.st_uid;
    return true;
}

bool OwnedByUserOrRoot(const std::string& posixName) {
    uid_t owner = 0;
    if (!SemaphoreOwner(posixName, &owner))
        return true;  // nothing to judge by; the open itself decides
    return owner == geteuid() || owner == 0;
}

class CNamedEvent final : public ksx::IEventObject {
public:
    CNamedEvent(sem_t* sem, std::string name, bool bCreated)
        : m_pSem(sem), m_strName(std::move(name)), m_bCreated(bCreated) {}
    ~CNamedEvent() override {
        sem_close(m_pSem);
        if (m_bCreated)
            sem_unlink(m_strName.c_str());
    }

    DWORD Wait(DWORD milliseconds) override {
        int r;
        if (milliseconds == INFINITE) {
            while ((r = sem_wait(m_pSem)) != 0 && errno == EINTR) {
            }
        } else {
            timespec deadline {};
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += milliseconds / 1000;
            deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            while ((r = sem_timedwait(m_pSem, &deadline)) != 0 && errno == EINTR) {
            }
        }
        if (r == 0)
            return WAIT_OBJECT_0;
        return errno == ETIMEDOUT ? WAIT_TIMEOUT : WAIT_FAILED;
    }

    void Set(bool bSet) override {
        if (bSet) {
            int value = 0;
            if (sem_getvalue(m_pSem, &value) == 0 && value > 0)
                return;
            sem_post(m_pSem);
        } else {
            while (sem_trywait(m_pSem) == 0) {
            }
        }
    }

private:
    sem_t* m_pSem;
    std::string m_strName;
    bool m_bCreated;
};

HANDLE OpenNamed(const wchar_t* name, bool bCreate, bool bInitialState) {
    std::string posixName = ksx::GlobalObjectName(name);
    if (posixName.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!OwnedByUserOrRoot(posixName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool bCreated = false;
    sem_t* sem = SEM_FAILED;
    if (bCreate) {
        sem = sem_open(posixName.c_str(), O_CREAT | O_EXCL, 0600, bInitialState ? 1u : 0u);
        bCreated = sem != SEM_FAILED;
    }
    if (sem == SEM_FAILED && (!bCreate || errno == EEXIST))
        sem = sem_open(posixName.c_str(), 0);
    if (sem == SEM_FAILED)
        return nullptr;  // errno is the last error
    HANDLE handle = ksx::MakeHandle(new CNamedEvent(sem, posixName, bCreated));
    SetLastError(bCreate && !bCreated ? ERROR_ALREADY_EXISTS : 0);
    return handle;
}

}  // namespace

HANDLE OpenEventW(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, const wchar_t* lpName) {
    return OpenNamed(lpName, false, false);
}

namespace ksx {

HANDLE CreateNamedEvent(const wchar_t* name, bool bInitialState) {
    return OpenNamed(name, true, bInitialState);
}

std::string GlobalObjectName(const wchar_t* name) {
    static constexpr wchar_t kPrefix[] = L"Global\\";
    if (!name)
        return {};
    std::wstring_view text(name);
    if (text.substr(0, 7) != kPrefix || text.size() == 7 || text.find(L'/') != text.npos)
        return {};
    return "/" + WideToNarrow(text.substr(7));
}

bool RemoveEventName(const wchar_t* name) {
    const std::string posixName = GlobalObjectName(name);
    uid_t owner = 0;
    return !posixName.empty() && SemaphoreOwner(posixName, &owner) && owner == geteuid() &&
           sem_unlink(posixName.c_str()) == 0;
}

}  // namespace ksx
