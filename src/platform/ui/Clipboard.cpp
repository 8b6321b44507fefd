// SPDX-License-Identifier: Apache-2.0
#include "platform/Clipboard.h"

#include "platform/TextConv.h"
#include "platform/ui/WindowBackend.h"

namespace ksx {

bool SetClipboardText(const std::wstring& strText) {
    return GetWindowBackend().SetClipboardText(WideToNarrow(strText));
}

std::wstring GetClipboardText() {
    return NarrowToWide(GetWindowBackend().GetClipboardText());
}

}  // namespace ksx
