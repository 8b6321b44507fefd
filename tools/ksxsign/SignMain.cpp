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

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ksxsign --key KEY.pem [--offset N] [--size N] FILE...\n");
    return 2;
}

bool ParseNumber(const char* text, std::uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keyPath;
    ksx_sign::SignRegion region;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--key" || arg == "--offset" || arg == "--size") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--key") {
                keyPath = value;
                continue;
            }
            std::uint32_t n = 0;
            if (!ParseNumber(value, n)) {
                std::fprintf(stderr, "ksxsign: %s needs a number from 0 to 4294967295\n",
                             arg.c_str());
                return 2;
            }
            (arg == "--offset" ? region.nOffset : region.nSize) = n;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (keyPath.empty() || files.empty())
        return Usage();

    ksx_sign::CSigningKey key;
    std::string error;
    if (!key.LoadPemFile(keyPath, error)) {
        std::fprintf(stderr, "ksxsign: %s: %s\n", keyPath.c_str(), error.c_str());
        return 1;
    }
    int rc = 0;
    for (const std::string& file : files) {
        if (!ksx_sign::SignFile(file, key, region, error)) {
            std::fprintf(stderr, "ksxsign: %s: %s\n", file.c_str(), error.c_str());
            rc = 1;
        }
    }
    return rc;
}
