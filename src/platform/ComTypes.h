// SPDX-License-Identifier: Apache-2.0
// COM-style status codes and the integer types of the structured-storage
// calls. A status is negative on failure, as the calling code tests it.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

using HRESULT = std::int32_t;
using BYTE = std::uint8_t;
using ULONG = std::uint32_t;

// Signed, because IStream::Seek takes its move in this type and a move back from the current
// position or the end is negative.
struct LARGE_INTEGER {
    std::int64_t QuadPart;
};
// Unsigned, for stream sizes and the absolute positions Seek reports, which cannot be below zero.
struct ULARGE_INTEGER {
    std::uint64_t QuadPart;
};

// Tests the sign only, so S_FALSE (1) counts as success just as S_OK (0) does.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

namespace ksx {
// Reinterprets a code with the top bit set as a negative status: 0x80004005 is 2147500037 unsigned
// and becomes 2147500037 - 4294967296 = -2147467259, which FAILED accepts.
constexpr HRESULT Status(std::uint32_t code) {
    return static_cast<HRESULT>(code);
}
}  // namespace ksx

inline constexpr HRESULT S_OK = 0;
// A caller that must tell this from S_OK has to compare the value, since SUCCEEDED accepts both.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = ksx::Status(0x80004005u);
inline constexpr HRESULT E_POINTER = ksx::Status(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = ksx::Status(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = ksx::Status(0x8007000Eu);
inline constexpr HRESULT TYPE_E_BUFFERTOOSMALL = ksx::Status(0x80028016u);

inline constexpr HRESULT STG_E_INVALIDFUNCTION = ksx::Status(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = ksx::Status(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = ksx::Status(0x80030003u);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = ksx::Status(0x80030004u);
inline constexpr HRESULT STG_E_ACCESSDENIED = ksx::Status(0x80030005u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = ksx::Status(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = ksx::Status(0x80030009u);
inline constexpr HRESULT STG_E_WRITEFAULT = ksx::Status(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = ksx::Status(0x8003001Eu);
inline constexpr HRESULT STG_E_SHAREVIOLATION = ksx::Status(0x80030020u);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = ksx::Status(0x80030050u);
// Ends in 0x0057 like E_INVALIDARG but is a different value (0x8003 against 0x8007 in the upper
// half), so a comparison with one does not match the other.
inline constexpr HRESULT STG_E_INVALIDPARAMETER = ksx::Status(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = ksx::Status(0x80030070u);
inline constexpr HRESULT STG_E_INVALIDNAME = ksx::Status(0x800300FCu);
inline constexpr HRESULT STG_E_INVALIDFLAG = ksx::Status(0x800300FFu);
inline constexpr HRESULT STG_E_REVERTED = ksx::Status(0x80030102u);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = ksx::Status(0x80030109u);
