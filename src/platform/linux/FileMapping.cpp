// SPDX-License-Identifier: Apache-2.0
#include "platform/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/LastError.h"
#include "platform/NamedEvent.h"

namespace {

class CFileMapping final : public ksx::KernelObject {
public:
    CFileMapping(int fd, std::string name, bool bCreated)
        : m_fd(fd), m_strName(std::move(name)), m_bCreated(bCreated) {}
    ~CFileMapping() override {
        close(m_fd);
        if (m_bCreated)
            shm_unlink(m_strName.c_str());
    }
    DWORD Wait(DWORD) override { return WAIT_FAILED; }
    int Fd() const { return m_fd; }

private:
    int m_fd;
    std::string m_strName;
    bool m_bCreated;
};

// Views of this process with their sizes. A fixed table: the log ring maps
// one view per line, and that must not allocate.
struct ViewSlot {
    void* address = nullptr;
    std::size_t size = 0;
};
constinit std::mutex g_viewLock;
constinit std::array<ViewSlot, 64> g_views{};

bool OwnedByUserOrRoot(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (st.st_uid == geteuid() || st.st_uid == 0);
}

// Opens the object of a "Global\" name; with bCreate it is made when missing.
int OpenObject(const std::string& name, bool bCreate, bool* pCreated) {
    *pCreated = false;
    int fd = -1;
    if (bCreate) {
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        *pCreated = fd >= 0;
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (!*pCreated && !OwnedByUserOrRoot(fd)) {
        close(fd);
        errno = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE hFile, SECURITY_ATTRIBUTES* /*attributes*/, DWORD /*flProtect*/,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, const wchar_t* lpName) {
    std::string name = ksx::GlobalObjectName(lpName);
    const std::uint64_t size = (std::uint64_t{dwMaximumSizeHigh} << 32) | dwMaximumSizeLow;
    if (hFile != INVALID_HANDLE_VALUE || name.empty() || size == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    bool bCreated = false;
    int fd = OpenObject(name, true, &bCreated);
    if (fd < 0)
        return nullptr;
    if (bCreated && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int error = errno;
        close(fd);
        shm_unlink(name.c_str());
        SetLastError(static_cast<DWORD>(error));
        return nullptr;
    }
    HANDLE handle = ksx::MakeHandle(new CFileMapping(fd, name, bCreated));
    SetLastError(bCreated ? 0 : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, const wchar_t* lpName) {
    std::string name = ksx::GlobalObjectName(lpName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    bool bCreated = false;
    int fd = OpenObject(name, false, &bCreated);
    if (fd < 0)
        return nullptr;
    return ksx::MakeHandle(new CFileMapping(fd, name, false));
}

void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap) {
    auto* mapping = dynamic_cast<CFileMapping*>(ksx::HandleObject(hFileMappingObject));
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    struct stat st {};
    if (dwFileOffsetHigh != 0 || dwFileOffsetLow != 0 || fstat(mapping->Fd(), &st) != 0 ||
        st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) < dwNumberOfBytesToMap) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::size_t size =
        dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<std::size_t>(st.st_size);
    int protection = PROT_READ;
    if (dwDesiredAccess & FILE_MAP_WRITE)
        protection |= PROT_WRITE;
    std::lock_guard<std::mutex> guard(g_viewLock);
    ViewSlot* slot = nullptr;
    for (ViewSlot& s : g_views) {
        if (!s.address) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    void* view = mmap(nullptr, size, protection, MAP_SHARED, mapping->Fd(), 0);
    if (view == MAP_FAILED)
        return nullptr;
    *slot = {view, size};
    return view;
}

BOOL UnmapViewOfFile(const void* lpBaseAddress) {
    std::lock_guard<std::mutex> guard(g_viewLock);
    for (ViewSlot& s : g_views) {
        if (s.address && s.address == lpBaseAddress) {
            munmap(s.address, s.size);
            s = {};
            return 1;
        }
    }
    SetLastError(ERROR_INVALID_NAME);
    return 0;
}

namespace ksx {

std::size_t MappedViewSize(const void* view) {
    std::lock_guard<std::mutex> guard(g_viewLock);
    for (const ViewSlot& s : g_views) {
        if (s.address && s.address == view)
            return s.size;
    }
    return 0;
}

bool RemoveFileMappingName(const wchar_t* name) {
    const std::string posixName = GlobalObjectName(name);
    if (posixName.empty())
        return false;
    int fd = shm_open(posixName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool mine = fstat(fd, &st) == 0 && st.st_uid == geteuid();
    close(fd);
    return mine && shm_unlink(posixName.c_str()) == 0;
}

}  // namespace ksx
