// SPDX-License-Identifier: Apache-2.0
// Structured storage shaped like the COM calls the configuration store makes:
// a compound file holds storages (folders) and streams (byte sequences).
// Files are real compound files (the format other programs read as "OLE2"
// or "CFB").
//
// How this behaves where the Windows calls leave room:
// - The whole file is read when the root is opened and kept in memory; a
//   file whose structure cannot be followed fails to open with
//   STG_E_DOCFILECORRUPT, one that is no compound file at all with
//   STG_E_FILEALREADYEXISTS (as StgOpenStorage reports it).
// - Changes reach the disk when the root storage is committed: the whole
//   file is written next to the old one, flushed and renamed over it, so a
//   crash leaves either the old file or the new one. Releasing the root
//   without a commit drops the changes.
// - STGM_SHARE_EXCLUSIVE is a lock on the companion file "<file>.lock",
//   which outlives the rename; a second opener, in this process or another,
//   gets STG_E_SHAREVIOLATION. The lock goes with the root's last release
//   or with the process.
// - Elements inside a file must be opened STGM_SHARE_EXCLUSIVE, each at most
//   once at a time; names are compared without regard to case.
// - Objects of one file are not for concurrent use by several threads.
#pragma once

#include "platform/ComTypes.h"

// Modes (grfMode). Access, sharing and creation, combined with |.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr DWORD STGC_DEFAULT = 0;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct STATSTG {
    wchar_t* pwcsName;  // with STATFLAG_DEFAULT; free with CoTaskMemFree
    DWORD type;
    ULARGE_INTEGER cbSize;
    DWORD grfMode;
};

void CoTaskMemFree(void* memory);

class IStream {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Reads up to cb bytes at the seek pointer; fewer at the end (S_OK).
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // Writes at the seek pointer, growing the stream (a gap reads as zeros).
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    ~IStream() = default;
};

class IStorage {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateStream(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    virtual HRESULT OpenStream(const wchar_t* name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
    virtual HRESULT CreateStorage(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const wchar_t* name, IStorage* priority, DWORD mode,
                                wchar_t** exclude, DWORD reserved, IStorage** storage) = 0;
    // On the root: writes the file (see above). On an inner storage: S_OK,
    // its changes go with the root's commit.
    virtual HRESULT Commit(DWORD commitFlags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    ~IStorage() = default;
};

// Opens an existing compound file. Supported modes: STGM_READ, STGM_WRITE
// or STGM_READWRITE with STGM_SHARE_EXCLUSIVE, or STGM_READ with
// STGM_SHARE_DENY_WRITE (shared with other readers).
HRESULT StgOpenStorage(const wchar_t* name, IStorage* priority, DWORD mode, wchar_t** exclude,
                       DWORD reserved, IStorage** storage);

// Creates a compound file that holds an empty root storage, on disk at once.
// Without STGM_CREATE an existing file is kept and STG_E_FILEALREADYEXISTS
// returned; with it the file is replaced.
HRESULT StgCreateDocfile(const wchar_t* name, DWORD mode, DWORD reserved, IStorage** storage);
