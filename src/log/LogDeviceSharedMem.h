// SPDX-License-Identifier: Apache-2.0
// Device 3: each line becomes one enciphered record of the viewer's ring.
// Nothing is kept open between lines, so the viewer may come, go and come
// back at any time; a missing ring, a paused viewer, a filter that does not
// match, a full ring or a header that does not fit its object drop the line.
#pragma once

#include <cstdint>

#include "log/LogChannelNames.h"
#include "log/LogRingKey.h"
#include "platform/Handle.h"

namespace ksx_core_log {

// What one write holds open; all null between writes.
struct sharedmem_channel {
    HANDLE hMapping = nullptr;
    void* pView = nullptr;
    std::uint8_t* pHeader = nullptr;
};

class log_device_sharedmem {
public:
    log_device_sharedmem(const log_channel_names& names, const log_ring_state& state);

    // Called under the log manager's lock.
    void write(std::int32_t module, const char* baseName, const char* line, int length);

private:
    void write_mapped(std::int32_t module, const char* baseName, const char* line,
                      std::uint32_t length, std::size_t viewSize);

    sharedmem_channel m_channel;
    log_channel_names m_names;
    log_ring_block m_arrKey;
};

}  // namespace ksx_core_log
