// SPDX-License-Identifier: Apache-2.0
// Named shared memory of the "Global\" namespace: POSIX shared-memory
// objects (shm_open) named "/" followed by what follows "Global\". Only
// memory-backed mappings exist (hFile is INVALID_HANDLE_VALUE).
//
// An object owned by another user than this one or root is refused
// (ERROR_ACCESS_DENIED): another account's memory is neither written to nor
// trusted. Objects this process creates are the user's own (mode 0600); the
// handle that created one removes its name when it is closed, so, as on
// Windows, the object goes once the creator and every view are gone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Handle.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~std::uintptr_t{0}))

inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
inline constexpr DWORD PAGE_READWRITE = 0x04;

// A new object gets the size given; an existing one of this user is opened
// as it is, with ERROR_ALREADY_EXISTS as the last error.
HANDLE CreateFileMappingW(HANDLE hFile, SECURITY_ATTRIBUTES* attributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, const wchar_t* lpName);
HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, const wchar_t* lpName);

// Only whole views (offset 0; 0 bytes means the whole object).
void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(const void* lpBaseAddress);

namespace ksx {

// The exact size in bytes of a view MapViewOfFile returned, or 0 for any
// other address. Memory past it is not the object's.
std::size_t MappedViewSize(const void* view);

// Removes the name of an object of this user (one that a process that
// ended abruptly left behind); views and handles still open keep the old
// object. False when there is no such object of this user.
bool RemoveFileMappingName(const wchar_t* name);

}  // namespace ksx
