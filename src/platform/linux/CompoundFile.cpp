// SPDX-License-Identifier: Apache-2.0
#include "platform/CompoundFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ksxbase/DurableFile.h"
#include "ksxbase/RegularFile.h"
#include "platform/AllUsersProfile.h"
#include "platform/TextConv.h"
#include "platform/linux/CfbCodec.h"
#include "platform/linux/SharedFiles.h"

using ksx::cfb::Node;

namespace {

// Implements structured storage on ordinary files: a compound file is read whole into a tree,
// changed in memory and written back whole. StgOpenStorage and StgCreateDocfile check the mode,
// take a lock and hand out a root CStorage; streams and storages opened from it share one
// Document. Writes touch only the tree and set its dirty flag, and nothing reaches the disk until
// Commit is called on the root. Releasing the root ends the session: the lock goes, uncommitted
// changes are lost, and elements still held answer STG_E_REVERTED.
constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kKnownBits = kAccessMask | kShareMask | STGM_CREATE;

bool CanWrite(DWORD mode) {
    // Access 0 is read, 1 write and 2 read and write. The value 3 would pass here, so the mode
    // checks refuse it themselves.
    return (mode & kAccessMask) != STGM_READ;
}

HRESULT FromErrno(int error) {
    switch (error) {
        case ENOENT:
            return STG_E_FILENOTFOUND;
        case ENOTDIR:
            return STG_E_PATHNOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:
        case EISDIR:
            return STG_E_ACCESSDENIED;
        case EMFILE:
        case ENFILE:
            return STG_E_TOOMANYOPENFILES;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return STG_E_MEDIUMFULL;
        case ENOMEM:
            return STG_E_INSUFFICIENTMEMORY;
        // Any other error becomes a write fault, also when it came from a read. StgOpenStorage
        // turns that into a read fault after reading the file.
        default:
            return STG_E_WRITEFAULT;
    }
}

// One open compound file: the tree, the sharing lock and the state that the
// root and every element opened from it share.
struct Document {
    std::string strPath;
    Node root;
    // The descriptor carries the flock, so closing it releases the lock. -1 means none is held,
    // which makes a second Unlock harmless.
    int nLockFd = -1;
    bool bWritable = false;
    // Set by each change to the tree and cleared only after a successful replacement of the file,
    // so a failed Commit can be repeated.
    bool bDirty = false;
    // Set once when the root is released and never cleared. The elements test it before they use
    // the tree.
    bool bReverted = false;

    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { Unlock(); }
    void Unlock() {
        if (nLockFd >= 0)
            ::close(nLockFd);
        nLockFd = -1;
    }
};

// Writes the bytes as the new content of path, durably (a crash leaves the
// old file or the new one). The new file keeps the old file's rights, in a
// store that is not shared without any write right for others; a first
// file gets 0666 in a store several accounts share, else 0600. The caller
// holds the file's sharing lock, so one writer at a time uses the sibling
// name.
HRESULT ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const bool shared = ksx::IsSharedStoreFolder(ksx::ParentDir(path));
    int mode = shared ? 0666 : 0600;
    struct stat old {};
    // lstat does not follow a symbolic link, so the rights of a link's target are not taken over.
    // In a store that is not shared, 0664 becomes 0644; in a shared one it stays 0664.
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = static_cast<int>(old.st_mode & (shared ? 07777 : 07755));
    const int error = ksx::ReplaceFileContent(path, bytes.data(), bytes.size(), mode);
    return error == 0 ? S_OK : FromErrno(error);
}

// Takes the sharing lock of path ("<path>.lock"). Shared for readers that
// let other readers in, exclusive otherwise.
HRESULT LockFile(const std::string& path, bool exclusive, bool mayCreate, int& lockFd) {
    std::string lockPath = path + ".lock";
    mode_t createMode = ksx::IsSharedStoreFolder(ksx::ParentDir(path)) ? 0666 : 0600;
    int fd = ksx::OpenLockFile(lockPath, createMode);
    // A reader in a folder it may not write uses the data file itself for
    // the lock: no writer of this layer can replace the file there either.
    if (fd < 0 && !mayCreate && (errno == EACCES || errno == EROFS)) {
        // This descriptor is open for reading only, which is enough for flock. The fallback is
        // closed to writers, whose lock must be on the ".lock" file that others look at.
        fd = ksx::OpenRegularFile(path, {.use = ksx::FileUse::kRead});
    }
    if (fd < 0)
        return FromErrno(errno);
    // LOCK_NB makes a conflict return at once as a sharing violation instead of blocking the
    // caller. Only an interrupted call is tried again.
    int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (::flock(fd, op) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first because close may change errno.
        int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? STG_E_SHAREVIOLATION : FromErrno(error);
    }
    // From here the caller owns the descriptor. Both callers pass the Document's field, so its
    // destructor releases the lock on every later failure.
    lockFd = fd;
    return S_OK;
}

HRESULT ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // A FIFO planted at the name would hold the read (and the store's lock)
    // for ever; only a regular file is read.
    int fd = ksx::OpenRegularFile(path, {.use = ksx::FileUse::kRead});
    // EINVAL gets its own answer here, since FromErrno would report it as a write fault.
    if (fd < 0)
        return errno == EINVAL ? STG_E_ACCESSDENIED : FromErrno(errno);
    struct stat st {};
    HRESULT hr = S_OK;
    if (::fstat(fd, &st) != 0) {
        hr = STG_E_READFAULT;
    } else if (!S_ISREG(st.st_mode)) {
        hr = STG_E_ACCESSDENIED;
    } else if (static_cast<std::uint64_t>(st.st_size) > ksx::cfb::kMaxFileBytes) {
        // Checked before the resize, so an oversized file costs no memory. The limit is the one
        // Parse applies.
        hr = STG_E_DOCFILECORRUPT;
    } else {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            // read may return fewer bytes than asked for, so the loop goes on from done. With 100
            // bytes wanted and 60 read, the next call asks for 40 at offset 60.
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A read error (or a file cut short meanwhile) is no damaged
            // file: taken for one, it would be deleted on the next write.
            if (n <= 0) {
                hr = STG_E_READFAULT;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return hr;
}

wchar_t* CopyName(const std::wstring& name) {
    // Allocated with malloc because the receiver of the STATSTG frees the name with CoTaskMemFree,
    // which calls free. The size includes the closing NUL.
    auto* copy = static_cast<wchar_t*>(std::malloc((name.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

// What Stat reports of a stream or a storage; the name only when asked for.
HRESULT FillStat(STATSTG* stat, DWORD statFlag, const std::wstring& name, DWORD type,
                 std::uint64_t size, DWORD mode) {
    *stat = STATSTG{};
    // Without STATFLAG_NONAME the caller owns the name and has to free it. With the flag, pwcsName
    // stays null from the reset above.
    if (statFlag != STATFLAG_NONAME) {
        stat->pwcsName = CopyName(name);
        if (!stat->pwcsName)
            return STG_E_INSUFFICIENTMEMORY;
    }
    stat->type = type;
    stat->cbSize.QuadPart = size;
    stat->grfMode = mode;
    return S_OK;
}

// Elements inside a file: exclusive, with an access no wider than the
// file's, no transactions.
HRESULT CheckElementMode(DWORD mode, const Document& doc) {
    // Bits outside the access, share and create groups are refused rather than ignored. For
    // example 0x12 is read and write (2) with exclusive sharing (0x10) and passes in a writable
    // document; 0x22 fails on the share part.
    if ((mode & ~kKnownBits) != 0 || (mode & kAccessMask) == kAccessMask)
        return STG_E_INVALIDFLAG;
    if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE)
        return STG_E_INVALIDFLAG;
    if (CanWrite(mode) && !doc.bWritable)
        return STG_E_ACCESSDENIED;
    return S_OK;
}

// A stream over one node's bytes, with its own position. It holds the Document by shared_ptr, so
// the tree outlives the root storage while the stream is held. The count starts at 1 for the
// caller, and the private destructor leaves Release as the way to end it.
class CStream final : public IStream {
public:
    CStream(std::shared_ptr<Document> doc, Node* node, DWORD mode)
        : m_pDoc(std::move(doc)), m_pNode(node), m_dwMode(mode) {
        // Marks the node as taken. OpenElement and CreateElement refuse such a node until Release
        // clears the mark, so one element has one object at a time.
        m_pNode->bOpen = true;
    }

    ULONG AddRef() override { return ++m_ulRef; }
    ULONG Release() override {
        ULONG left = --m_ulRef;
        if (left == 0) {
            m_pNode->bOpen = false;
            delete this;
        }
        return left;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        const auto& data = m_pNode->vecData;
        std::uint64_t n = 0;
        // The position may lie past the end after Seek or SetSize; the test keeps the subtraction
        // from wrapping. At position 10 of 12 bytes a request for 8 yields 2, and at the end it
        // yields 0, both with S_OK.
        if (m_ullPos < data.size())
            n = std::min<std::uint64_t>(cb, data.size() - m_ullPos);
        if (n > 0)
            std::memcpy(pv, data.data() + m_ullPos, static_cast<std::size_t>(n));
        m_ullPos += n;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        if (!CanWrite(m_dwMode))
            return STG_E_ACCESSDENIED;
        if (cb == 0)
            return S_OK;
        // Computed in 64 bits, and Seek keeps the position within the signed range, so the sum
        // cannot wrap. The limit is tested before anything changes: a write that would pass it
        // stores nothing at all.
        std::uint64_t end = m_ullPos + cb;
        if (end > ksx::cfb::kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        auto& data = m_pNode->vecData;
        if (end > data.size())
            data.resize(static_cast<std::size_t>(end));
        std::memcpy(data.data() + m_ullPos, pv, cb);
        m_ullPos = end;
        m_pDoc->bDirty = true;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        std::int64_t base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<std::int64_t>(m_ullPos);
                break;
            case STREAM_SEEK_END:
                base = static_cast<std::int64_t>(m_pNode->vecData.size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        std::int64_t target;
        // A target before the start or beyond 64 bits is refused and the old position kept. A
        // target past the end is allowed and does not lengthen the stream; only Write or SetSize
        // does.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) {
            return STG_E_INVALIDFUNCTION;
        }
        m_ullPos = static_cast<std::uint64_t>(target);
        if (newPosition)
            newPosition->QuadPart = m_ullPos;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override {
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        if (!CanWrite(m_dwMode))
            return STG_E_ACCESSDENIED;
        if (newSize.QuadPart > ksx::cfb::kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        auto& data = m_pNode->vecData;
        // An unchanged size does not mark the document dirty, so Commit need not rewrite the file.
        // Growth adds zeros, and the position stays where it was even when the stream becomes
        // shorter.
        if (newSize.QuadPart != data.size()) {
            data.resize(static_cast<std::size_t>(newSize.QuadPart));
            m_pDoc->bDirty = true;
        }
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, DWORD statFlag) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        return FillStat(stat, statFlag, m_pNode->strName, STGTY_STREAM, m_pNode->vecData.size(),
                        m_dwMode);
    }

private:
    ~CStream() = default;

    std::shared_ptr<Document> m_pDoc;
    Node* m_pNode;
    DWORD m_dwMode;
    std::uint64_t m_ullPos = 0;
    std::atomic<ULONG> m_ulRef{1};
};

// A storage over one node of the tree. The root object differs from the others: its Commit writes
// the file, and its release ends the session for every element of the Document.
class CStorage final : public IStorage {
public:
    CStorage(std::shared_ptr<Document> doc, Node* node, DWORD mode, bool root)
        : m_pDoc(std::move(doc)), m_pNode(node), m_dwMode(mode), m_bRoot(root) {
        m_pNode->bOpen = true;
    }

    ULONG AddRef() override { return ++m_ulRef; }
    ULONG Release() override {
        ULONG left = --m_ulRef;
        if (left == 0) {
            m_pNode->bOpen = false;
            if (m_bRoot) {
                // Uncommitted changes go with the root, and elements still
                // open from it answer STG_E_REVERTED from now on.
                m_pDoc->bReverted = true;
                // The lock is released here and not left to the destructor of Document, because an
                // element still held would keep the Document, and with it the lock, alive.
                m_pDoc->Unlock();
            }
            delete this;
        }
        return left;
    }

    HRESULT CreateStream(const wchar_t* name, DWORD mode, DWORD, DWORD, IStream** stream) override {
        Node* node = nullptr;
        HRESULT hr = CreateElement(name, mode, false, node);
        if (hr == S_OK)
            *stream = new CStream(m_pDoc, node, mode);
        return hr;
    }

    HRESULT OpenStream(const wchar_t* name, void*, DWORD mode, DWORD, IStream** stream) override {
        Node* node = nullptr;
        HRESULT hr = OpenElement(name, mode, false, node, stream);
        if (hr == S_OK)
            *stream = new CStream(m_pDoc, node, mode);
        return hr;
    }

    HRESULT CreateStorage(const wchar_t* name, DWORD mode, DWORD, DWORD,
                          IStorage** storage) override {
        Node* node = nullptr;
        HRESULT hr = CreateElement(name, mode, true, node);
        if (hr == S_OK)
            *storage = new CStorage(m_pDoc, node, mode, false);
        return hr;
    }

    HRESULT OpenStorage(const wchar_t* name, IStorage* priority, DWORD mode, wchar_t** exclude,
                        DWORD, IStorage** storage) override {
        // Neither priority storages nor exclusion lists are supported. The result pointer is still
        // cleared, as OpenElement would do.
        if (priority || exclude) {
            if (storage)
                *storage = nullptr;
            return STG_E_INVALIDFUNCTION;
        }
        Node* node = nullptr;
        HRESULT hr = OpenElement(name, mode, true, node, storage);
        if (hr == S_OK)
            *storage = new CStorage(m_pDoc, node, mode, false);
        return hr;
    }

    HRESULT Commit(DWORD) override {
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        // On an inner storage this succeeds without writing: its changes are already in the shared
        // tree and reach the disk with the root's Commit.
        if (!m_bRoot || !m_pDoc->bDirty)
            return S_OK;
        std::vector<std::uint8_t> bytes;
        HRESULT hr = ksx::cfb::Serialize(m_pDoc->root, bytes);
        // The whole tree is serialized before the file is touched, so a failure there leaves the
        // old file in place.
        if (hr == S_OK)
            hr = ReplaceFile(m_pDoc->strPath, bytes);
        if (hr == S_OK)
            m_pDoc->bDirty = false;
        return hr;
    }

    HRESULT Stat(STATSTG* stat, DWORD statFlag) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        return FillStat(stat, statFlag,
                        m_bRoot ? ksx::NarrowToWide(m_pDoc->strPath) : m_pNode->strName,
                        STGTY_STORAGE, 0, m_dwMode);
    }

private:
    ~CStorage() = default;

    template <class T>
    HRESULT OpenElement(const wchar_t* name, DWORD mode, bool storage, Node*& node, T** out) {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        if (!name)
            return STG_E_INVALIDNAME;
        HRESULT hr = CheckElementMode(mode, *m_pDoc);
        if (hr != S_OK)
            return hr;
        // CheckElementMode compares with the access of the file. This compares with the storage
        // itself, which may have been opened read-only in a writable file.
        if (CanWrite(mode) && !CanWrite(m_dwMode))
            return STG_E_ACCESSDENIED;
        node = m_pNode->Find(name);
        // An element of the other kind counts as absent: opening a stream's name as a storage
        // gives STG_E_FILENOTFOUND.
        if (!node || node->bStorage != storage)
            return STG_E_FILENOTFOUND;
        if (node->bOpen)
            return STG_E_ACCESSDENIED;
        return S_OK;
    }

    HRESULT CreateElement(const wchar_t* name, DWORD mode, bool storage, Node*& node) {
        if (m_pDoc->bReverted)
            return STG_E_REVERTED;
        if (!name)
            return STG_E_INVALIDNAME;
        HRESULT hr = CheckElementMode(mode, *m_pDoc);
        if (hr != S_OK)
            return hr;
        // A new element must be opened for writing, so a read-only mode is an invalid flag here
        // and not a lack of rights.
        if (!CanWrite(mode))
            return STG_E_INVALIDFLAG;
        if (!CanWrite(m_dwMode))
            return STG_E_ACCESSDENIED;
        std::wstring strName(name);
        hr = ksx::cfb::CheckName(strName);
        if (hr != S_OK)
            return hr;
        node = m_pNode->Find(strName);
        if (node) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            if (node->bOpen)
                return STG_E_ACCESSDENIED;
            // The node is reused and may change its kind. It keeps its old spelling: creating
            // "DATA" over "Data" leaves the name "Data", since Find ignores case.
            node->bStorage = storage;
            node->vecData.clear();
            node->vecChildren.clear();
        } else {
            auto child = std::make_unique<Node>();
            child->strName = std::move(strName);
            child->bStorage = storage;
            // Taken before the move. The vector holds unique_ptr, so the node keeps its address
            // when the vector grows, and open elements may go on pointing to it.
            node = child.get();
            m_pNode->vecChildren.push_back(std::move(child));
        }
        m_pDoc->bDirty = true;
        return S_OK;
    }

    std::shared_ptr<Document> m_pDoc;
    Node* m_pNode;
    DWORD m_dwMode;
    bool m_bRoot;
    std::atomic<ULONG> m_ulRef{1};
};

// The modes a whole file can be opened with (see the header).
HRESULT CheckFileMode(DWORD mode, bool create) {
    if ((mode & ~kKnownBits) != 0 || (mode & kAccessMask) == kAccessMask)
        return STG_E_INVALIDFLAG;
    DWORD share = mode & kShareMask;
    if (create) {
        // Creating replaces the whole content, so it demands write access and exclusive sharing.
        if (!CanWrite(mode) || share != STGM_SHARE_EXCLUSIVE)
            return STG_E_INVALIDFLAG;
        return S_OK;
    }
    if (mode & STGM_CREATE)
        return STG_E_INVALIDFLAG;
    if (share == STGM_SHARE_EXCLUSIVE)
        return S_OK;
    // Only a reader may share the file, and only with other readers. StgOpenStorage takes a shared
    // lock for this mode and an exclusive one for STGM_SHARE_EXCLUSIVE.
    if (share == STGM_SHARE_DENY_WRITE && !CanWrite(mode))
        return S_OK;
    return STG_E_INVALIDFLAG;
}

}  // namespace

void CoTaskMemFree(void* memory) {
    std::free(memory);
}

HRESULT StgOpenStorage(const wchar_t* name, IStorage* priority, DWORD mode, wchar_t** exclude,
                       DWORD reserved, IStorage** storage) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name || !*name)
        return STG_E_INVALIDNAME;
    if (priority || exclude || reserved)
        return STG_E_INVALIDPARAMETER;
    HRESULT hr = CheckFileMode(mode, false);
    if (hr != S_OK)
        return hr;

    auto doc = std::make_shared<Document>();
    doc->strPath = ksx::WideToNarrow(name);
    doc->bWritable = CanWrite(mode);
    // Nothing is created for a file that is not there.
    struct stat st {};
    // This has to come before LockFile, which may create the ".lock" file beside a name that does
    // not exist.
    if (::stat(doc->strPath.c_str(), &st) != 0)
        return FromErrno(errno);
    // The lock is taken before the file is read and kept until the root is released, so no other
    // holder of the lock can replace the content between this read and a later Commit.
    hr = LockFile(doc->strPath, (mode & kShareMask) == STGM_SHARE_EXCLUSIVE, doc->bWritable,
                  doc->nLockFd);
    if (hr != S_OK)
        return hr;
    std::vector<std::uint8_t> bytes;
    hr = ReadWholeFile(doc->strPath, bytes);
    if (hr == STG_E_WRITEFAULT)
        hr = STG_E_READFAULT;
    if (hr == S_OK)
        hr = ksx::cfb::Parse(bytes.data(), bytes.size(), doc->root);
    if (hr != S_OK)
        return hr;
    *storage = new CStorage(doc, &doc->root, mode, true);
    return S_OK;
}

HRESULT StgCreateDocfile(const wchar_t* name, DWORD mode, DWORD reserved, IStorage** storage) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name || !*name)
        return STG_E_INVALIDNAME;
    if (reserved)
        return STG_E_INVALIDPARAMETER;
    HRESULT hr = CheckFileMode(mode, true);
    if (hr != S_OK)
        return hr;

    auto doc = std::make_shared<Document>();
    doc->strPath = ksx::WideToNarrow(name);
    doc->bWritable = true;
    doc->root.bStorage = true;
    hr = LockFile(doc->strPath, true, true, doc->nLockFd);
    // The lock file is opened for creation, so "not found" means that the folder is missing, and
    // the error is changed to say so.
    if (hr == STG_E_FILENOTFOUND)
        hr = STG_E_PATHNOTFOUND;
    if (hr != S_OK)
        return hr;
    struct stat st {};
    // Tested under the lock, so two callers creating the same name cannot both find it free. lstat
    // makes a dangling symbolic link count as an existing file.
    if (!(mode & STGM_CREATE) && ::lstat(doc->strPath.c_str(), &st) == 0) {
        return STG_E_FILEALREADYEXISTS;
    }
    std::vector<std::uint8_t> bytes;
    // An empty compound file is written at once. With STGM_CREATE the old content is therefore
    // gone before the first Commit, and releasing the root without one leaves the empty file.
    hr = ksx::cfb::Serialize(doc->root, bytes);
    if (hr == S_OK)
        hr = ReplaceFile(doc->strPath, bytes);
    if (hr != S_OK)
        return hr;
    *storage = new CStorage(doc, &doc->root, mode, true);
    return S_OK;
}
