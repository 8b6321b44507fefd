// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/FileSignChk.h"

#include <nettle/md5.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FileSignChk/BigNum.h"
#include "FileSignChk/SignKey.h"
#include "FileSignChk/SignLayout.h"
#include "ksxbase/RegularFile.h"
#include "log/LogPrint.h"
#include "platform/LastError.h"
#include "platform/TextConv.h"

using namespace ksx_sign;

namespace {

constexpr std::int32_t kLogModule = 600;
constexpr std::size_t kReadChunk = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

int LastErrorCode() {
    return static_cast<int>(GetLastError());
}

bool SeekTo(std::FILE* f, std::uint64_t offset, const wchar_t* failText) {
    SetLastError(0);
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0)
        return true;
    ksx_core_log::log_print_w(4, __FILE__, kLogModule, failText, LastErrorCode());
    return false;
}

// Reads exactly size bytes; errno is 0 after a short read at the end of the
// file, so the logged code tells an I/O error from a file that is too short.
bool ReadExactly(std::FILE* f, void* buffer, std::size_t size) {
    SetLastError(0);
    return std::fread(buffer, 1, size, f) == size;
}

bool FileSize(std::FILE* f, std::uint64_t& size) {
    SetLastError(0);
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    long end = std::ftell(f);
    if (end < 0)
        return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

}  // namespace

bool RSA_Decrypt(const unsigned char* pBlock, int nBlockLen, unsigned char* pOut, int* pnOutLen) {
    using namespace ksx_bignum;
    if (pBlock == nullptr || pOut == nullptr || pnOutLen == nullptr || nBlockLen < 0 ||
        *pnOutLen < 0 || static_cast<std::size_t>(*pnOutLen) > kMaxBytes) {
        return false;
    }
    const CSignVerifyKey& key = GetVerifyKey();
    BigNum c, n, e, m;
    if (!FromBytes(c, pBlock, static_cast<std::size_t>(nBlockLen)) ||
        !FromBytes(n, key.pModulus, key.nModulusLen) ||
        !FromBytes(e, key.pExponent, key.nExponentLen) || !PowerModulo(m, c, e, n)) {
        return false;
    }
    return ToBytes(m, pOut, static_cast<std::size_t>(*pnOutLen));
}

bool FileSignChk(const wchar_t* pszFilePath) {
    if (pszFilePath == nullptr)
        return false;
    SetLastError(0);
    FilePtr file(ksx::OpenRegularFileStream(ksx::WideToNarrow(pszFilePath), {}));
    if (!file) {
        ksx_core_log::log_print_w(2, __FILE__, kLogModule,
                                  L"Error: Open file(%s) failed with error(%d)", pszFilePath,
                                  LastErrorCode());
        return false;
    }
    std::FILE* f = file.get();

    std::uint64_t fileSize = 0;
    if (!FileSize(f, fileSize)) {
        ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: SetFilePointer, errcode=%d\n",
                                  LastErrorCode());
        return false;
    }
    std::uint8_t header[kDosHeaderSize];
    if (!SeekTo(f, 0, L"Error: SetFilePointer, errcode=%d\n"))
        return false;
    if (!ReadExactly(f, header, sizeof header)) {
        ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: Read DOS header(%d)",
                                  LastErrorCode());
        return false;
    }

    std::uint32_t complement = 0, address = 0;
    switch (KindOf(header)) {
        case FileKind::Pe:
            complement = ReadLe32(header + kComplementOffset);
            address = ReadLe32(header + kAddressOffset);
            break;
        case FileKind::Elf: {
            // The header is 64 bytes, so the trailer lies within the file.
            std::uint8_t trailer[kElfTrailerSize];
            if (!SeekTo(f, fileSize - kElfTrailerSize, L"Error: SetFilePointer, errcode=%d\n"))
                return false;
            if (!ReadExactly(f, trailer, sizeof trailer)) {
                ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: Read DOS header(%d)",
                                          LastErrorCode());
                return false;
            }
            complement = ReadLe32(trailer);
            address = ReadLe32(trailer + 4);
            break;
        }
        case FileKind::Other:
            ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: (%s)Is not PE file",
                                      pszFilePath);
            return false;
    }
    if (!AddressWordsValid(complement, address)) {
        ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: Verify Sign Address error");
        return false;
    }

    std::uint8_t block[kBlockSize];
    if (!SeekTo(f, address, L"Error: SetFilePointer, errcode=%d"))
        return false;
    if (!ReadExactly(f, block, sizeof block)) {
        ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: Read encrypt config %d",
                                  LastErrorCode());
        return false;
    }
    std::uint8_t info[kSignedInfoSize];
    int infoLen = static_cast<int>(sizeof info);
    if (!RSA_Decrypt(block, static_cast<int>(sizeof block), info, &infoLen)) {
        ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: RSA_Decrypt failed\n");
        return false;
    }
    const std::uint32_t regionOffset = ReadLe32(info);
    const std::uint32_t regionSize = ReadLe32(info + 4);

    // The region's size comes from the file: a region that the file cannot
    // hold is refused before anything is read or allocated for it.
    if (static_cast<std::uint64_t>(regionOffset) + regionSize > fileSize) {
        ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: Read verify info");
        return false;
    }
    if (!SeekTo(f, regionOffset, L"Error: SetFilePointer, errcode=%d\n"))
        return false;
    md5_ctx md5;
    md5_init(&md5);
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kReadChunk]);
    for (std::uint32_t left = regionSize; left > 0;) {
        std::size_t want = left < kReadChunk ? left : kReadChunk;
        if (!chunk || !ReadExactly(f, chunk.get(), want)) {
            ksx_core_log::log_print_w(4, __FILE__, kLogModule, L"Error: Read verify info");
            return false;
        }
        md5_update(&md5, want, chunk.get());
        left -= static_cast<std::uint32_t>(want);
    }
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);

    if (std::memcmp(digest, info + 8, kDigestSize) == 0) {
        ksx_core_log::log_print_w(2, __FILE__, kLogModule, L"Success: File(%s) Signed",
                                  pszFilePath);
        return true;
    }
    ksx_core_log::log_print_w(2, __FILE__, kLogModule, L"Error: File(%s) Signed but error",
                              pszFilePath);
    return false;
}
