// SPDX-License-Identifier: Apache-2.0
// ksxsign: signs the family's loadable libraries (PE or ELF) so that the
// program loads them with self-protection on.
//
//   ksxsign --key KEY.pem [--offset N] [--size N] FILE...
//
// The region defaults to the whole file before the signature block.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CSigningKey.h"
#include "SignFile.h"
#include "ToolArgs.h"

namespace {

// Signs the files named on the command line with one key. main sorts the parsed arguments into a
// key path, a region and a list of files, loads the key once, and calls SignFile for each file
// with the same region. Usage faults are found before the key is read or a file is touched.
constexpr const char* kProgram = "ksxsign";
constexpr const char* kSynopsis = "usage: ksxsign --key KEY.pem [--offset N] [--size N] FILE...\n";
constexpr const char* kHelp =
    "Signs each FILE (a PE or ELF library) in place with the RSA private key in\n"
    "KEY.pem (PKCS#1 or PKCS#8, unencrypted), so that the program loads it with\n"
    "self-protection on.\n"
    "  --key KEY.pem   the signing key\n"
    "  --offset N      where the signed region starts (default 0)\n"
    "  --size N        how long it is (default: the whole file before the\n"
    "                  signature block)\n"
    "  -V, --version   print the program's name and version\n"
    "  -h, --help      print this text\n"
    "Exit status: 0 when every file was signed, 1 when one was not, 2 on bad usage.\n";

// The values are indices into kOptions and must follow its order: kOffset is 3, the place of
// "offset".
enum Option { kHelpOption, kVersion, kKey, kOffset, kSize };

// An entry without a case in main would fall into the default branch, and its value would be taken
// for a file to sign.
const std::vector<ksxtool::ToolOption> kOptions = {
    {"help", 'h', nullptr},
    {"version", 0, nullptr},
    {"key", 0, "a key file"},
    {"offset", 0, "a number from 0 to 4294967295"},
    {"size", 0, "a number from 0 to 4294967295"},
};

// Hands back the exit status, so main can return the call directly.
int Usage(const std::string& reason) {
    return ksxtool::ReportToolUsageError(kProgram, kSynopsis, reason);
}

// Base 0 lets the prefix choose the notation: "512" and "0x200" are the same number, while "010"
// is 8. value is written only on success.
bool ParseNumber(const char* text, std::uint32_t& value) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a fault.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<ksxtool::ToolArg> parsed;
    std::string reason;
    // With an argc of 0, argv + 1 would lie past the end of the range; starting at argv gives an
    // empty list.
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                kOptions, true, &parsed, &reason)) {
        return Usage(reason);
    }
    std::string keyPath;
    ksx_sign::SignRegion region;
    std::vector<std::string> files;
    for (const ksxtool::ToolArg& arg : parsed) {
        switch (arg.m_nOption) {
            // Help and version act as soon as the loop reaches them, so a bad --offset placed
            // earlier is reported instead.
            case kHelpOption:
                std::fputs(kSynopsis, stdout);
                std::fputs(kHelp, stdout);
                return 0;
            case kVersion:
                std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
                return 0;
            case kKey:
                keyPath = arg.m_strValue;
                break;
            case kOffset:
            case kSize: {
                const char* pszName = arg.m_nOption == kOffset ? "--offset" : "--size";
                std::uint32_t n = 0;
                // The region is set only from a number that parsed; an option not given stays
                // empty and SignImage picks the default. "--size 0" is therefore not the default:
                // it signs an empty region.
                if (!ParseNumber(arg.m_strValue.c_str(), n))
                    return Usage(std::string(pszName) + " needs a number from 0 to 4294967295");
                (arg.m_nOption == kOffset ? region.nOffset : region.nSize) = n;
                break;
            }
            // Operands arrive as kOperand, which is -1 and matches no case above.
            default:
                files.push_back(arg.m_strValue);
                break;
        }
    }
    // Checked after the loop, since the key may be given after the files.
    if (keyPath.empty())
        return Usage("--key KEY.pem is required");
    if (files.empty())
        return Usage("no FILE to sign");

    ksx_sign::CSigningKey key;
    std::string error;
    if (!key.LoadPemFile(keyPath, error)) {
        std::fprintf(stderr, "ksxsign: %s: %s\n", keyPath.c_str(), error.c_str());
        return 1;
    }
    int rc = 0;
    // One failure does not stop the rest: if the second of three files fails, the first and third
    // are still signed and the status is 1.
    for (const std::string& file : files) {
        if (!ksx_sign::SignFile(file, key, region, error)) {
            std::fprintf(stderr, "ksxsign: %s: %s\n", file.c_str(), error.c_str());
            rc = 1;
        }
    }
    return rc;
}
