// SPDX-License-Identifier: Apache-2.0
// The RC4 key of the common configuration store: one text of 38 characters
// in the form of a GUID in braces, the same for every program that shares
// the store. The build fixes the default (KSX_CONFIG_STORE_KEY); the
// environment variable of the same name overrides it for this process when
// it holds a text of that form.
#pragma once

#include <string>
#include <string_view>

namespace KSXConfig {

const std::string& ConfigStoreKey();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits of any case.
bool IsGuidFormKey(std::string_view text);

}  // namespace KSXConfig
