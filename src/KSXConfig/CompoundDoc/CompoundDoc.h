// SPDX-License-Identifier: Apache-2.0
// One stream of a compound file, written or read as a whole at a storage
// path such as "KSX\ComCfg". Every call opens the file, walks the storages
// and releases everything before it returns; the caller serialises calls
// between processes (the store's named mutex).
#pragma once

#include "platform/ComTypes.h"

namespace CompoundDoc {

// Writes size bytes of data (null: none) as the whole content of the
// stream, creating the file, the storages and the stream as needed. A file
// that is no compound file, or one too damaged to read, is replaced by a new
// one. written receives the bytes written. E_FAIL when an argument is
// missing; otherwise the status of the step that failed, or S_OK.
HRESULT SetStreamContext(const wchar_t* file, const wchar_t* storagePath, const wchar_t* streamName,
                         const void* data, DWORD size, DWORD* written);

// Reads the whole stream into buffer; read receives the bytes read or, with
// TYPE_E_BUFFERTOOSMALL, the size the stream needs. Never creates, changes
// or deletes anything.
HRESULT GetStreamContext(const wchar_t* file, const wchar_t* storagePath, const wchar_t* streamName,
                         void* buffer, DWORD bufferSize, DWORD* read);

}  // namespace CompoundDoc
