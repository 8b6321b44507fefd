// SPDX-License-Identifier: Apache-2.0
// Where a signed library keeps its signature. PE files carry the block
// address and its complement in reserved words of the DOS header; ELF files
// carry the same two words in an 8-byte trailer at the very end of the file.
// The 128-byte block is the RSA signature, read as one big-endian number;
// decrypted, its 24 least significant bytes are the signed region's offset,
// size (both little-endian) and MD5 digest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksx_sign {

inline constexpr std::size_t kDosHeaderSize = 64;
inline constexpr std::uint16_t kDosMagic = 0x5A4D;  // "MZ"
inline constexpr std::uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
inline constexpr std::size_t kComplementOffset = 0x30;
inline constexpr std::size_t kAddressOffset = 0x34;
inline constexpr std::size_t kElfTrailerSize = 8;  // complement, then address
inline constexpr std::size_t kBlockSize = 128;
inline constexpr std::uint32_t kMaxBlockAddress = 0x12C00000;  // 300 MiB
inline constexpr std::size_t kSignedInfoSize = 24;
inline constexpr std::size_t kDigestSize = 16;

enum class FileKind { Pe, Elf, Other };

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Judges a file by the start of its DOS header (at least 4 bytes).
inline FileKind KindOf(const std::uint8_t* header) {
    if ((header[0] | (header[1] << 8)) == kDosMagic)
        return FileKind::Pe;
    for (int i = 0; i < 4; ++i) {
        if (header[i] != kElfMagic[i])
            return FileKind::Other;
    }
    return FileKind::Elf;
}

// The address is usable when it is non-zero, within the limit and matches
// its complement.
inline bool AddressWordsValid(std::uint32_t complement, std::uint32_t address) {
    return address != 0 && address <= kMaxBlockAddress && complement == ~address;
}

}  // namespace ksx_sign
