// SPDX-License-Identifier: Apache-2.0
// The in-memory form of a compound file and its conversion from and to the
// file's bytes (through libgsf). Used by the structured-storage calls and by
// the reading path's fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ComTypes.h"

namespace ksx::cfb {

// Bounds for what is read and written: the store's files hold a few short
// values, and a damaged file must not make a reader allocate without end.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;
inline constexpr std::size_t kMaxStreamBytes = 32u << 20;
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxElements = 4096;
// A name holds at most 31 UTF-16 units (the format keeps 32 with the NUL).
inline constexpr std::size_t kMaxNameUnits = 31;

struct Node {
    std::wstring strName;
    bool bStorage = false;
    bool bOpen = false;  // an IStorage or IStream refers to it
    std::vector<std::uint8_t> vecData;
    std::vector<std::unique_ptr<Node>> vecChildren;

    Node* Find(const std::wstring& name) const;
};

// Names compare as the format orders them: without regard to case.
bool SameName(const std::wstring& a, const std::wstring& b);
// S_OK, or STG_E_INVALIDNAME for an empty or too long name or one with
// '/', '\', ':' or '!'.
HRESULT CheckName(const std::wstring& name);

// S_OK with the whole tree in root; STG_E_FILEALREADYEXISTS when the bytes
// are no compound file (no signature); STG_E_DOCFILECORRUPT when the
// structure cannot be followed or breaks the bounds above.
HRESULT Parse(const std::uint8_t* data, std::size_t size, Node& root);

// The bytes of a compound file that holds the tree; S_OK or
// STG_E_INSUFFICIENTMEMORY. Both calls give STG_E_INSUFFICIENTMEMORY too
// when libgsf cannot be loaded.
HRESULT Serialize(const Node& root, std::vector<std::uint8_t>& out);

}  // namespace ksx::cfb
