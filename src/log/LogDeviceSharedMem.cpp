// SPDX-License-Identifier: Apache-2.0
#include "log/LogDeviceSharedMem.h"

#include <atomic>
#include <cstring>

#include "log/LogLine.h"
#include "log/LogModuleTable.h"
#include "log/LogRingFilter.h"
#include "log/LogRingLayout.h"
#include "log/LogRingReserve.h"
#include "platform/Event.h"
#include "platform/FileMapping.h"
#include "platform/NamedEvent.h"

namespace ksx_core_log {
namespace {

std::atomic_ref<std::uint32_t> HeaderWord(std::uint8_t* header, std::size_t offset) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(header + offset));
}

}  // namespace

log_device_sharedmem::log_device_sharedmem(const log_channel_names& names,
                                           const log_ring_state& state)
    : m_names(names), m_arrKey(log_ring_keystream(state)) {}

void log_device_sharedmem::write(std::int32_t module, const char* baseName, const char* line,
                                 int length) {
    if (length <= 0)
        return;
    if (static_cast<std::size_t>(length) >= kLineSize)
        length = static_cast<int>(kLineSize - 1);
    m_channel.hMapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, 0, m_names.mapping);
    if (!m_channel.hMapping)
        return;
    m_channel.pView = MapViewOfFile(m_channel.hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (m_channel.pView) {
        m_channel.pHeader = static_cast<std::uint8_t*>(m_channel.pView);
        write_mapped(module, baseName, line, static_cast<std::uint32_t>(length),
                     ksx::MappedViewSize(m_channel.pView));
        UnmapViewOfFile(m_channel.pView);
    }
    CloseHandle(m_channel.hMapping);
    m_channel = {};
}

void log_device_sharedmem::write_mapped(std::int32_t module, const char* baseName,
                                        const char* line, std::uint32_t length,
                                        std::size_t viewSize) {
    std::uint8_t* header = m_channel.pHeader;
    // The header is another process's: its capacity counts only when the
    // object really holds the header and that many bytes after it.
    if (viewSize < kRingDataOffset)
        return;
    const std::uint32_t capacity =
        HeaderWord(header, kRingCapacityOffset).load(std::memory_order_relaxed);
    if (capacity > viewSize - kRingDataOffset)
        return;
    if (HeaderWord(header, kRingPauseOffset).load(std::memory_order_relaxed) != 0)
        return;
    // One copy of the filter, so that a viewer changing it meanwhile cannot
    // make the text unterminated or different halfway through.
    char filter[kRingFilterSize];
    std::memcpy(filter, header + kRingFilterOffset, sizeof filter);
    if (!log_ring_filter_matches(filter, sizeof filter, log_module_name(module), baseName))
        return;
    const std::uint64_t recordSize = log_ring_record_size(length);
    if (recordSize > capacity)
        return;
    const log_ring_slot slot = log_ring_reserve(HeaderWord(header, kRingWriteOffset), capacity,
                                                static_cast<std::uint32_t>(recordSize));
    if (slot.fits) {
        // Every byte after the line is zero: nothing of this process's
        // memory but the line reaches the other process.
        std::uint8_t record[kLineSize + kRingBlock];
        const std::uint32_t textSize = length < slot.size ? length : slot.size;
        std::memcpy(record, line, textSize);
        std::memset(record + textSize, 0, slot.size - textSize);
        log_ring_apply(m_arrKey, record, slot.size);
        std::memcpy(header + kRingDataOffset + slot.offset, record, slot.size);
    }
    if (slot.wrapped) {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, 0, m_names.event)) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
}

}  // namespace ksx_core_log
