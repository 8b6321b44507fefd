// SPDX-License-Identifier: Apache-2.0
// The skin theme's configuration operations on the shared configuration
// store: configuration 900, texts as UTF-16 in 520-byte values (the layout
// the family's other programs read), the colour as a 4-byte value.
#pragma once

#include "shell/KSXSkinTheme.h"

namespace KSXShell {

inline constexpr int kSkinConfigNumber = 900;
inline constexpr int kSkinTextBytes = 520;

SkinThemeConfigOps SkinThemeFromConfigStore();

}  // namespace KSXShell
