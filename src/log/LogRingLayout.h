// SPDX-License-Identifier: Apache-2.0
// The shared-memory log ring as the writers see it. The viewer creates the
// object, its header, the filter text and the wrap event; all numbers are
// little-endian 32-bit words.
//
//   offset    size      field
//   0         4         (the viewer's)
//   4         4         capacity of the data area in bytes
//   8         4         write offset into the data area, moved by
//                       compare-and-exchange across processes
//   12        4         pause flag: non-zero takes no lines
//   16        528       (the viewer's)
//   544       528       filter text, NUL-terminated
//   1072      capacity  records, enciphered
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksx_core_log {

inline constexpr std::size_t kRingCapacityOffset = 4;
inline constexpr std::size_t kRingWriteOffset = 8;
inline constexpr std::size_t kRingPauseOffset = 12;
inline constexpr std::size_t kRingFilterOffset = 544;
inline constexpr std::size_t kRingFilterSize = 528;
inline constexpr std::size_t kRingDataOffset = 1072;
inline constexpr std::uint32_t kRingBlock = 16;

inline constexpr const wchar_t* kRingMappingName =
    L"Global\\{FA6FBBB1-8C8E-43b1-B8EC-35573A94C231}";
inline constexpr const wchar_t* kRingEventName = L"Global\\{17ED6DA0-0902-461c-B763-F00FF209066B}";
inline constexpr const char* kLogViewerClass = "DbgView_Morvel";

// A record is its line padded with zero bytes to whole 16-byte blocks; a
// line of whole blocks gets no terminator.
constexpr std::uint64_t log_ring_record_size(std::uint64_t length) {
    return (length + kRingBlock - 1) / kRingBlock * kRingBlock;
}

}  // namespace ksx_core_log
