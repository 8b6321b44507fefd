// SPDX-License-Identifier: Apache-2.0
// The frames of the RPC protocol on its Unix stream socket. Every frame is
// an 8-byte header and a body:
//
//     header   "K" "R" version(1) kind(1 request, 2 reply) body length (u32le)
//     request  first (u32le) second (u32le) message bytes
//     reply    status (u32le, 0 = served) message bytes
//
// A connection carries any number of requests; the service answers each
// with one reply, in order. Pure logic, shared by the library and the
// service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ksxnet {

inline constexpr std::size_t kFrameHeaderSize = 8;
// Bodies beyond this are refused on both sides.
inline constexpr std::uint32_t kMaxFrameBody = 16u * 1024 * 1024;

enum class FrameKind : std::uint8_t { Request = 1, Reply = 2 };

// Reply statuses.
inline constexpr std::uint32_t kStatusServed = 0;
inline constexpr std::uint32_t kStatusUnknownCall = 1;  // no such (first, second)
inline constexpr std::uint32_t kStatusBadRequest = 2;   // the message did not parse

struct RpcFrame {
    FrameKind kind = FrameKind::Request;
    // Request: first and second of the call. Reply: status in first.
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string message;
};

// The frame's bytes; empty when the message is too long for a frame.
std::string EncodeRequest(std::uint32_t first, std::uint32_t second, std::string_view message);
std::string EncodeReply(std::uint32_t status, std::string_view message);

// Collects the bytes of a stream and cuts frames out of them.
class CFrameReader {
public:
    enum class Result { NeedMore, Frame, Bad };

    void Feed(const void* data, std::size_t size);
    // The next complete frame into frame. Bad when the stream cannot be a
    // frame stream (wrong magic or version, unknown kind, oversized or
    // undersized body); a Bad reader stays Bad.
    Result Next(RpcFrame& frame);
    // Bytes fed and not yet cut into frames.
    std::size_t Pending() const { return m_strBuffer.size() - m_nOffset; }

private:
    std::string m_strBuffer;
    std::size_t m_nOffset = 0;
    bool m_bBad = false;
};

}  // namespace ksxnet
