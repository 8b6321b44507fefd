// SPDX-License-Identifier: Apache-2.0
// ksx-store-set NUMBER KEY VALUE: stores a 32-bit value in the configuration
// store the environment names (ALLUSERSPROFILE, XDG_DATA_HOME), as the
// family's programs would, so that a test of an installed program can
// switch a system setting (SelfProtect) on before it starts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KSXConfig/KSXConfig.h"
#include "platform/TextConv.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: ksx-store-set NUMBER KEY VALUE\n", stderr);
        return 2;
    }
    const int nNumber = std::atoi(argv[1]);
    const auto nValue = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 0));
    IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
    if (config->Init(nNumber, nullptr, 0) != 1) {
        std::fprintf(stderr, "ksx-store-set: the store of configuration %d does not open\n", nNumber);
        return 1;
    }
    if (config->SetItem(ksx::NarrowToWide(argv[2]).c_str(), &nValue, sizeof nValue) != 1) {
        std::fprintf(stderr, "ksx-store-set: %s was not stored\n", argv[2]);
        return 1;
    }
    return 0;
}
