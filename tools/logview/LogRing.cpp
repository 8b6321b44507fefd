// SPDX-License-Identifier: Apache-2.0
#include "LogRing.h"

#include <atomic>
#include <algorithm>
#include <cstring>

#include "LogRingText.h"
#include "log/LogRingLayout.h"
#include "platform/Event.h"
#include "platform/FileMapping.h"
#include "platform/LastError.h"
#include "platform/NamedEvent.h"

using namespace ksx_core_log;

namespace ksxlogview {
namespace {

std::atomic_ref<std::uint32_t> Word(std::uint8_t* header, std::size_t offset) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(header + offset));
}

}  // namespace

CLogRing::~CLogRing() {
    if (m_pView)
        UnmapViewOfFile(m_pView);
    if (m_hMapping)
        CloseHandle(m_hMapping);
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

bool CLogRing::Create(const log_channel_names& names, std::uint32_t capacity,
                      const std::string& filter, bool bPaused, std::string* pWhy) {
    if (capacity < kRingBlock || capacity % kRingBlock != 0) {
        *pWhy = "the capacity must be a positive multiple of 16";
        return false;
    }
    const std::uint64_t size = kRingDataOffset + std::uint64_t{capacity};
    auto create = [&] {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                  static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                  names.mapping);
    };
    m_hMapping = create();
    // A ring of this user that is already there was left by a viewer that
    // could not clean up, or belongs to another viewer: this one replaces
    // it with a ring of its own, whose name it removes when it ends.
    if (m_hMapping && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m_hMapping);
        ksx::RemoveFileMappingName(names.mapping);
        m_hMapping = create();
    }
    if (!m_hMapping) {
        *pWhy = "cannot create the ring (another user's ring of that name?)";
        return false;
    }
    m_pView = static_cast<std::uint8_t*>(
        MapViewOfFile(m_hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (!m_pView || ksx::MappedViewSize(m_pView) < size) {
        *pWhy = "cannot map the ring";
        return false;
    }
    m_hEvent = CreateEventW(nullptr, 0, 0, names.event);
    if (m_hEvent && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m_hEvent);
        ksx::RemoveEventName(names.event);
        m_hEvent = CreateEventW(nullptr, 0, 0, names.event);
    }
    if (!m_hEvent) {
        *pWhy = "cannot create the wrap event";
        return false;
    }
    ResetEvent(m_hEvent);
    Word(m_pView, kRingPauseOffset).store(1);
    std::memset(m_pView + kRingDataOffset, 0, capacity);
    Word(m_pView, kRingCapacityOffset).store(capacity);
    Word(m_pView, kRingWriteOffset).store(0);
    SetFilter(filter);
    m_unCapacity = capacity;
    m_arrKey = log_ring_keystream(log_ring_builtin_state());
    SetPaused(bPaused);
    return true;
}

void CLogRing::SetPaused(bool bPaused) {
    Word(m_pView, kRingPauseOffset).store(bPaused ? 1 : 0);
}

void CLogRing::SetFilter(const std::string& filter) {
    char text[kRingFilterSize] = {};
    std::memcpy(text, filter.data(), std::min(filter.size(), kRingFilterSize - 1));
    std::memcpy(m_pView + kRingFilterOffset, text, sizeof text);
}

std::uint32_t CLogRing::WriteOffset() const {
    return Word(m_pView, kRingWriteOffset).load();
}

bool CLogRing::WaitForWrap(DWORD timeoutMs) {
    return WaitForSingleObject(m_hEvent, timeoutMs) == WAIT_OBJECT_0;
}

void CLogRing::ReadSpan(std::uint32_t from, std::uint32_t to, std::vector<std::string>* pLines) {
    from = from / kRingBlock * kRingBlock;
    if (to > m_unCapacity)
        to = m_unCapacity;
    if (from >= to)
        return;
    std::uint8_t* data = m_pView + kRingDataOffset;
    DecipherRing(data + from, to - from, m_arrKey, &m_strOpen, pLines);
    std::memset(data + from, 0, to - from);
}

void CLogRing::Read(std::uint32_t from, std::uint32_t to, bool bWrapped,
                    std::vector<std::string>* pLines) {
    auto flush = [&] {
        if (!m_strOpen.empty())
            pLines->push_back(std::move(m_strOpen));
        m_strOpen.clear();
    };
    if (bWrapped || to < from) {
        ReadSpan(from, m_unCapacity, pLines);
        flush();  // a record never runs across the end
        from = 0;
    }
    ReadSpan(from, to, pLines);
    flush();
}

std::vector<std::string> CLogRing::ReadAll() const {
    std::vector<std::string> lines;
    std::string open;
    DecipherRing(m_pView + kRingDataOffset, m_unCapacity, m_arrKey, &open, &lines);
    if (!open.empty())
        lines.push_back(open);
    return lines;
}

}  // namespace ksxlogview
