// SPDX-License-Identifier: Apache-2.0
#include "platform/ConfigServiceSocket.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/Registry.h"
#include "platform/TextConv.h"

namespace ksx {

std::string GetConfigServiceSocketPath() {
    if (const char* path = std::getenv(kConfigServiceSocketVariable); path && *path)
        return path;
    std::wstring configured;
    if (ReadKsxRegistryText(kConfigServiceSocketValue, &configured) && !configured.empty())
        return WideToNarrow(configured);
    // A socket belongs in the runtime folder (relative values are to be
    // ignored, as the XDG rules say); without one, in a folder of the
    // user's own under /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string dir(runtime);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir + "/orlspeedtest/configd.sock";
    }
    return "/tmp/orlspeedtest-" + std::to_string(getuid()) + "/configd.sock";
}

}  // namespace ksx
