// SPDX-License-Identifier: Apache-2.0
// Test helper. "ksxconfig_writer FOLDER KEY COUNT" stores WriterValue(KEY, n)
// for n = 1..COUNT in configuration 900 of FOLDER (COUNT 0: without end) and
// exits 0, or 2 at the first failed write. "ksxconfig_writer hold" takes the
// store's named mutex, prints "held" and sleeps until killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KSXConfig/KSXConfig.h"
#include "WriterValue.h"
#include "platform/KSXBaseFile.h"
#include "platform/NamedMutex.h"
#include "platform/TextConv.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "hold") {
        HANDLE mutex = CreateMutexW(KSXMisc::KSXGetAllAccessSecurityAttributes(), 0,
                                    L"Global\\{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}");
        if (!mutex || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
            return 3;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (argc != 4)
        return 1;
    IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
    std::wstring folder = ksx::NarrowToWide(argv[1]);
    if (!config->Init(900, folder.c_str(), 0))
        return 3;
    std::wstring key = ksx::NarrowToWide(argv[2]);
    long count = std::atol(argv[3]);
    for (long n = 1; count == 0 || n <= count; ++n) {
        std::string value = storetest::WriterValue(argv[2], n);
        if (!config->SetItem(key.c_str(), value.data(), static_cast<int>(value.size())))
            return 2;
    }
    return 0;
}
