// SPDX-License-Identifier: Apache-2.0
// Helpers of the configuration store's tests: byte texts, files, damaged
// compound files and the independent reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace storetest {

inline std::wstring W(const std::string& s) {
    return ksx::NarrowToWide(s);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Runs the independent reader on file: its storages KSX/ComCfg must hold
// exactly the streams given (name, plain value), enciphered with key ("-":
// stored as they are). Returns the reader's complaints, empty when none.
inline std::string OlefileCheck(const std::string& file, const std::string& key,
                                const std::vector<std::pair<std::string, std::string>>& streams) {
    std::string script = ksx::WideToNarrow(ksx::GetExecutableDir()) + "olefile_check.py";
    std::string out = ksxtest::UniquePath("olefile") + ".txt";
    // The Debian interpreter, which the python3-olefile package serves.
    std::string command = "/usr/bin/python3 '" + script + "' '" + file + "' '" + key + "'";
    for (const auto& [name, value] : streams)
        command += " '" + name + "=" + Hex(value) + "'";
    command += " >'" + out + "' 2>&1";
    int status = std::system(command.c_str());
    std::string text = ksxtest::ReadFile(out);
    if (status != 0 && text.empty())
        text = "reader failed with status " + std::to_string(status);
    return status == 0 ? std::string() : text;
}

// Little-endian fields of a compound file, for damaging one on purpose.
inline std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void SetU32(std::string& b, std::size_t at, std::uint32_t v) {
    if (at + 4 > b.size()) {
        ADD_FAILURE() << "offset " << at << " is past the file";
        return;
    }
    std::memcpy(&b[at], &v, 4);
}
// Offset of sector n (512-byte sectors, as the store writes them).
inline std::size_t Sector(std::uint32_t n) {
    return (static_cast<std::size_t>(n) + 1) * 512;
}
inline std::size_t FatEntry(const std::string& b, std::uint32_t sector) {
    return Sector(U32(b, 0x4C)) + 4 * static_cast<std::size_t>(sector);
}
// Directory entries are 128 bytes, four to a sector of the directory chain.
inline std::size_t DirEntry(const std::string& b, int index) {
    std::uint32_t sector = U32(b, 0x30);
    for (int i = 0; i < index / 4; ++i)
        sector = U32(b, FatEntry(b, sector));
    return Sector(sector) + 128 * static_cast<std::size_t>(index % 4);
}

// The directory entry of the first stream of 4096 bytes or more.
inline std::size_t BigStreamEntry(const std::string& b) {
    for (int i = 0; i < 8; ++i) {
        std::size_t at = DirEntry(b, i);
        if (b[at + 0x42] == 2 && U32(b, at + 0x78) >= 4096)
            return at;
    }
    ADD_FAILURE() << "no big stream in the file";
    return DirEntry(b, 0);
}

// Damaged forms of a valid file that holds a short and a big (5000 bytes)
// stream.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& valid);
};

// Files that are no compound file, or whose structure cannot be followed.
inline const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"plain text", [](const std::string&) { return std::string("skin_type=blue\r\n"); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"zero-filled", [](const std::string& v) { return std::string(v.size(), '\0'); }},
        {"random",
         [](const std::string& v) {
             std::mt19937 rng(7);
             std::string b(v.size(), '\0');
             for (char& c : b)
                 c = static_cast<char>(rng());
             return b;
         }},
        {"random after the signature",
         [](const std::string& v) {
             std::mt19937 rng(11);
             std::string b = v;
             for (std::size_t i = 8; i < b.size(); ++i)
                 b[i] = static_cast<char>(rng());
             return b;
         }},
        {"signature only", [](const std::string& v) { return v.substr(0, 8); }},
        {"header only", [](const std::string& v) { return v.substr(0, 512); }},
        {"cut before the directory",
         [](const std::string& v) { return v.substr(0, Sector(U32(v, 0x30))); }},
        {"loop in the FAT",
         [](const std::string& v) {
             // The chain of the big stream turns back to its first sector.
             std::string b = v;
             std::uint32_t start = U32(b, BigStreamEntry(b) + 0x74);
             SetU32(b, FatEntry(b, U32(b, FatEntry(b, start))), start);
             return b;
         }},
        {"big stream longer than its chain",
         [](const std::string& v) {
             std::string b = v;
             SetU32(b, BigStreamEntry(b) + 0x78, 0x00F00000u);
             return b;
         }},
        {"directory past the end",
         [](const std::string& v) {
             std::string b = v;
             SetU32(b, 0x30, 0x00FFFFF0u);
             return b;
         }},
        {"FAT sector past the end",
         [](const std::string& v) {
             std::string b = v;
             SetU32(b, 0x4C, 0x00FFFFF0u);
             return b;
         }},
        {"mini stream chain past the end",
         [](const std::string& v) {
             std::string b = v;
             std::uint32_t start = U32(b, DirEntry(b, 0) + 0x74);
             SetU32(b, FatEntry(b, start), 0x00FFFFF0u);
             return b;
         }},
        {"root that is its own child",
         [](const std::string& v) {
             std::string b = v;
             SetU32(b, DirEntry(b, 0) + 0x4C, 0);
             return b;
         }},
        {"child pointing past the directory",
         [](const std::string& v) {
             std::string b = v;
             SetU32(b, DirEntry(b, 0) + 0x4C, 5000);
             return b;
         }},
    };
    return damages;
}

}  // namespace storetest
