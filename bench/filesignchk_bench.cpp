// SPDX-License-Identifier: Apache-2.0
// The signature check against OpenSSL's modular exponentiation as the
// reference: one block decryption, and one whole check of a 2 MB library.
#include <benchmark/benchmark.h>
#include <nettle/md5.h>
#include <openssl/bn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CSigningKey.h"
#include "FileSignChk/FileSignChk.h"
#include "FileSignChk/SignKey.h"
#include "FileSignChk/SignLayout.h"
#include "SignFile.h"
#include "platform/TextConv.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Prepares the key, the signed library and its signature block once for all the benchmarks here.
// The constructor returns early on failure and leaves ok false, so a benchmark must test ok before
// it uses any other member.
struct Setup {
    ksx_sign::CSigningKey key;
    Bytes modulus, exponent, block;
    ksx_sign::CSignVerifyKey verifyKey{};
    std::string path;
    bool ok = false;

    Setup() {
        std::string error;
        if (!key.LoadPemFile(KSX_TEST_SIGN_KEY, error))
            return;
        modulus = key.Modulus();
        exponent = key.Exponent();
        // Holds raw pointers into the two vectors, so modulus and exponent must not be reassigned
        // or resized while this key is in use.
        verifyKey = {modulus.data(), modulus.size(), exponent.data(), exponent.size()};

        // A 2 MB ELF-shaped library, signed over everything before its block.
        std::mt19937 gen(7);
        // The generator has a fixed seed, so each run signs and checks the same bytes.
        Bytes image(2 * 1024 * 1024);
        for (auto& b : image)
            b = static_cast<std::uint8_t>(gen());
        const std::uint8_t magic[] = {0x7F, 'E', 'L', 'F'};
        std::memcpy(image.data(), magic, 4);
        std::memset(image.data() + image.size() - 8, 0, 8);
        if (!ksx_sign::SignImage(image, key, {}, error))
            return;
        // The block is the 128 bytes in front of the 8-byte trailer, from size - 136 to size - 8.
        // The iterators are taken after SignImage, so they follow the image even if signing
        // changed its size.
        block.assign(image.end() - 136, image.end() - 8);
        path = (std::filesystem::temp_directory_path() / "bench_filesignchk.so").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return;
        ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        // fclose stands first so that the file is closed even after a short write; it can itself
        // fail when it flushes buffered data, and that also clears ok.
        ok = std::fclose(f) == 0 && ok;
    }
    ~Setup() {
        if (!path.empty())
            std::remove(path.c_str());
    }
};

// The static local is built on the first call, outside the timed loops, and its destructor removes
// the temporary file at exit.
Setup& Fixture() {
    static Setup setup;
    return setup;
}

// OpenSSL's m = c^e mod n on the same numbers.
struct OpenSslExp {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *c = BN_new(), *e = BN_new(), *n = BN_new(), *m = BN_new();
    OpenSslExp(const Bytes& block, const Bytes& exponent, const Bytes& modulus) {
        BN_bin2bn(block.data(), static_cast<int>(block.size()), c);
        BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), e);
        BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), n);
    }
    ~OpenSslExp() {
        BN_free(c), BN_free(e), BN_free(n), BN_free(m);
        BN_CTX_free(ctx);
    }
    // The result is padded on the left to a fixed 24 bytes, so the fields keep their offsets when
    // the number starts with zero bytes: a 23-byte value gets one zero in front.
    bool Run(std::uint8_t* out24) {
        if (BN_mod_exp(m, c, e, n, ctx) != 1)
            return false;
        return BN_bn2binpad(m, out24, 24) == 24 || BN_num_bytes(m) > 24;
    }
};

}  // namespace

static void BM_RSA_Decrypt(benchmark::State& state) {
    Setup& s = Fixture();
    if (!s.ok)
        return state.SkipWithError("no test key or temporary file");
    // This setting outlives the function, so it is set back to null after the loop; a failed call
    // uses break, not return, to reach that reset.
    ksx_sign::SetVerifyKeyForTesting(&s.verifyKey);
    std::uint8_t out[24];
    for (auto _ : state) {
        // Set again for each pass because the call receives its address and may change it.
        int outLen = 24;
        if (!RSA_Decrypt(s.block.data(), static_cast<int>(s.block.size()), out, &outLen)) {
            state.SkipWithError("RSA_Decrypt failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    ksx_sign::SetVerifyKeyForTesting(nullptr);
}
BENCHMARK(BM_RSA_Decrypt);

static void BM_OpenSSL_ModExp(benchmark::State& state) {
    Setup& s = Fixture();
    if (!s.ok)
        return state.SkipWithError("no test key or temporary file");
    // Built before the loop, so converting the byte strings to big numbers is not timed; only the
    // exponentiation and the write of the result are.
    OpenSslExp ref(s.block, s.exponent, s.modulus);
    std::uint8_t out[128];
    for (auto _ : state) {
        if (BN_mod_exp(ref.m, ref.c, ref.e, ref.n, ref.ctx) != 1) {
            state.SkipWithError("BN_mod_exp failed");
            break;
        }
        BN_bn2binpad(ref.m, out, 128);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OpenSSL_ModExp);

static void BM_FileSignChk_2MB(benchmark::State& state) {
    Setup& s = Fixture();
    if (!s.ok)
        return state.SkipWithError("no test key or temporary file");
    ksx_sign::SetVerifyKeyForTesting(&s.verifyKey);
    std::wstring path = ksx::NarrowToWide(s.path);
    for (auto _ : state) {
        if (!FileSignChk(path.c_str())) {
            state.SkipWithError("FileSignChk refused the library");
            break;
        }
    }
    ksx_sign::SetVerifyKeyForTesting(nullptr);
    // The product needs 64 bits: 1024 passes over 2 MB already make 2^31 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * 1024 * 1024);
}
BENCHMARK(BM_FileSignChk_2MB)->Unit(benchmark::kMicrosecond);

// The same reads and digest, with OpenSSL doing the exponentiation.
static void BM_Reference_Check_2MB(benchmark::State& state) {
    // Follows the layout from the end of the file: the last 4 trailer bytes give the block's
    // offset, and the decrypted block gives 24 bytes of info, with the start of the signed range
    // at 0, its length at 4 and its MD5 digest at 8.
    Setup& s = Fixture();
    if (!s.ok)
        return state.SkipWithError("no test key or temporary file");
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (auto _ : state) {
        std::FILE* f = std::fopen(s.path.c_str(), "rb");
        std::uint8_t header[64], trailer[8], block[128];
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        bool ok = std::fread(header, 1, 64, f) == 64;
        std::fseek(f, size - 8, SEEK_SET);
        ok = ok && std::fread(trailer, 1, 8, f) == 8;
        std::fseek(f, ksx_sign::ReadLe32(trailer + 4), SEEK_SET);
        ok = ok && std::fread(block, 1, 128, f) == 128;
        // Unlike in BM_OpenSSL_ModExp, the numbers are converted, and the context allocated and
        // freed, within each timed pass.
        OpenSslExp ref(Bytes(block, block + 128), s.exponent, s.modulus);
        std::uint8_t info[24];
        ok = ok && ref.Run(info);
        std::uint32_t offset = ksx_sign::ReadLe32(info), left = ksx_sign::ReadLe32(info + 4);
        std::fseek(f, offset, SEEK_SET);
        md5_ctx md5;
        md5_init(&md5);
        while (ok && left > 0) {
            // The last read takes only what is left: a length of 70000 is read as 65536 and then
            // 4464 bytes. A short read clears ok, which ends the loop and rejects the digest
            // below.
            std::size_t want = left < chunk.size() ? left : chunk.size();
            ok = std::fread(chunk.data(), 1, want, f) == want;
            md5_update(&md5, want, chunk.data());
            left -= static_cast<std::uint32_t>(want);
        }
        std::uint8_t digest[16];
        md5_digest(&md5, 16, digest);
        std::fclose(f);
        if (!ok || std::memcmp(digest, info + 8, 16) != 0) {
            state.SkipWithError("reference check refused the library");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * 1024 * 1024);
}
BENCHMARK(BM_Reference_Check_2MB)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
