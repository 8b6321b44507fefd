// SPDX-License-Identifier: Apache-2.0
#include "SignFile.h"

#include <nettle/md5.h>

#include <fstream>
#include <iterator>

#include "FileSignChk/SignLayout.h"

namespace ksx_sign {

namespace {

// Removes a signature this tool made earlier; refuses a PE file whose
// reserved header words hold something else, since overwriting them would
// break whatever put it there.
bool StripSignature(std::vector<std::uint8_t>& image, FileKind kind, std::string& strError) {
    // Appends a signature block to a PE or ELF image and records where the block starts. SignImage
    // works on a copy: it strips an earlier signature, digests the chosen region with MD5, and
    // appends the block made by the key. The block's address and its complement go into the DOS
    // header of a PE file, or into a trailer behind the block of an ELF file. SignFile reads a
    // file, runs SignImage on the bytes and writes them back. The key must have been loaded first.
    if (kind == FileKind::Pe) {
        std::uint32_t complement = ReadLe32(&image[kComplementOffset]);
        std::uint32_t address = ReadLe32(&image[kAddressOffset]);
        if (complement == 0 && address == 0)
            return true;
        // The block must also end exactly at the end of the file: with address 5000 the size must
        // be 5128, and the image is cut back to 5000. The header words keep their old values until
        // SignImage overwrites them.
        if (!AddressWordsValid(complement, address) || address + kBlockSize != image.size()) {
            strError = "the reserved DOS header words (0x30..0x37) are in use; not signing";
            return false;
        }
        image.resize(address);
        return true;
    }
    if (image.size() < kDosHeaderSize + kBlockSize + kElfTrailerSize)
        return true;
    const std::uint8_t* trailer = &image[image.size() - kElfTrailerSize];
    std::uint32_t complement = ReadLe32(trailer), address = ReadLe32(trailer + 4);
    // Last bytes that do not form a matching trailer count as ordinary content of the ELF file, so
    // nothing is cut and signing goes on.
    if (AddressWordsValid(complement, address) &&
        address + kBlockSize + kElfTrailerSize == image.size()) {
        image.resize(address);
    }
    return true;
}

}  // namespace

bool SignImage(std::vector<std::uint8_t>& image, const CSigningKey& key, const SignRegion& region,
               std::string& strError) {
    // Must come first: KindOf gets no length, and the header words are accessed without another
    // size check.
    if (image.size() < kDosHeaderSize) {
        strError = "the file is too short to be a PE or ELF file";
        return false;
    }
    FileKind kind = KindOf(image.data());
    if (kind == FileKind::Other) {
        strError = "not a PE or ELF file";
        return false;
    }
    std::vector<std::uint8_t> work = image;
    if (!StripSignature(work, kind, strError))
        return false;
    // Measured after stripping, so an earlier block does not count. The limit also keeps the cast
    // to 32 bits lossless.
    if (work.size() > kMaxBlockAddress) {
        strError = "the file is too large: the signature block must start within 300 MiB";
        return false;
    }
    const auto address = static_cast<std::uint32_t>(work.size());
    // Written before the digest is taken, because the default region covers these header words;
    // changing them later would make the digest wrong.
    if (kind == FileKind::Pe) {
        WriteLe32(&work[kComplementOffset], ~address);
        WriteLe32(&work[kAddressOffset], address);
    }
    std::uint32_t offset = region.nOffset.value_or(0);
    // Makes sure that address - offset below cannot wrap.
    if (offset > address) {
        strError = "the region must lie before the signature block";
        return false;
    }
    std::uint32_t size = region.nSize.value_or(address - offset);
    // With address 5000 and offset 1000 the default size is 4000, and 4001 is refused. Comparing
    // with the difference avoids a 32-bit overflow of offset + size.
    if (size > address - offset) {
        strError = "the region must lie before the signature block";
        return false;
    }
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, size, work.data() + offset);
    md5_digest(&md5, sizeof digest, digest);

    std::uint8_t block[kBlockSize];
    key.MakeBlock(offset, size, digest, block);
    // work still has address bytes here, so the block lands where the recorded address says.
    work.insert(work.end(), block, block + kBlockSize);
    if (kind == FileKind::Elf) {
        std::uint8_t trailer[kElfTrailerSize];
        WriteLe32(trailer, ~address);
        WriteLe32(trailer + 4, address);
        work.insert(work.end(), trailer, trailer + kElfTrailerSize);
    }
    // The caller's image changes only here, so a failure leaves it as it was.
    image.swap(work);
    return true;
}

bool SignFile(const std::string& path, const CSigningKey& key, const SignRegion& region,
              std::string& strError) {
    std::vector<std::uint8_t> image;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            strError = "cannot open " + path;
            return false;
        }
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            strError = "cannot read " + path;
            return false;
        }
    }
    if (!SignImage(image, key, region, strError))
        return false;
    // Opened only after signing succeeded, so a file that SignImage refuses is not truncated.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    // Closing flushes the buffer, so the test below also sees a late write error.
    out.close();
    if (!out) {
        strError = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace ksx_sign
