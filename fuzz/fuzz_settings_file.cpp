// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as config.xml: reading never fails hard, and a wording that
// is kept can always be formatted with the arguments the sharing code gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Controller/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    const CSettingsFile settings = CSettingsFile::FromXmlText(xml);
    if (!CSettingsFile::IsUsableWording(settings.GetFastWording(),
                                        CSettingsFile::kFastWordingFields) ||
        !CSettingsFile::IsUsableWording(settings.GetNormalWording(),
                                        CSettingsFile::kNormalWordingFields)) {
        std::abort();
    }
    (void)settings.GetWordingUrl();
    for (int nId = -1; nId <= 16; ++nId)
        (void)settings.GetUrlById(nId);
    return 0;
}
