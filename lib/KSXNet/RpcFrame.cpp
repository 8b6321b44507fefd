// SPDX-License-Identifier: Apache-2.0
#include "RpcFrame.h"

namespace ksxnet {
namespace {

constexpr char kMagic0 = 'K';
constexpr char kMagic1 = 'R';
constexpr char kVersion = 1;

void PutLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetLe32(const char* p) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(p[i]);
    return value;
}

std::string Encode(FrameKind kind, std::string_view fixed, std::string_view message) {
    std::size_t body = fixed.size() + message.size();
    if (message.size() > kMaxFrameBody || body > kMaxFrameBody)
        return {};
    std::string out;
    out.reserve(kFrameHeaderSize + body);
    out.push_back(kMagic0);
    out.push_back(kMagic1);
    out.push_back(kVersion);
    out.push_back(static_cast<char>(kind));
    PutLe32(out, static_cast<std::uint32_t>(body));
    out.append(fixed);
    out.append(message);
    return out;
}

}  // namespace

std::string EncodeRequest(std::uint32_t first, std::uint32_t second, std::string_view message) {
    std::string fixed;
    PutLe32(fixed, first);
    PutLe32(fixed, second);
    return Encode(FrameKind::Request, fixed, message);
}

std::string EncodeReply(std::uint32_t status, std::string_view message) {
    std::string fixed;
    PutLe32(fixed, status);
    return Encode(FrameKind::Reply, fixed, message);
}

void CFrameReader::Feed(const void* data, std::size_t size) {
    if (m_bBad || size == 0)
        return;
    // Drop what earlier frames used before the buffer grows again.
    if (m_nOffset > 0 && m_nOffset == m_strBuffer.size()) {
        m_strBuffer.clear();
        m_nOffset = 0;
    } else if (m_nOffset > 64 * 1024) {
        m_strBuffer.erase(0, m_nOffset);
        m_nOffset = 0;
    }
    m_strBuffer.append(static_cast<const char*>(data), size);
}

CFrameReader::Result CFrameReader::Next(RpcFrame& frame) {
    if (m_bBad)
        return Result::Bad;
    if (Pending() < kFrameHeaderSize)
        return Result::NeedMore;
    const char* head = m_strBuffer.data() + m_nOffset;
    auto kind = static_cast<FrameKind>(static_cast<std::uint8_t>(head[3]));
    std::uint32_t body = GetLe32(head + 4);
    std::size_t fixed = kind == FrameKind::Request ? 8 : 4;
    if (head[0] != kMagic0 || head[1] != kMagic1 || head[2] != kVersion ||
        (kind != FrameKind::Request && kind != FrameKind::Reply) || body > kMaxFrameBody ||
        body < fixed) {
        m_bBad = true;
        return Result::Bad;
    }
    if (Pending() < kFrameHeaderSize + body)
        return Result::NeedMore;
    const char* p = head + kFrameHeaderSize;
    frame.kind = kind;
    frame.first = GetLe32(p);
    frame.second = kind == FrameKind::Request ? GetLe32(p + 4) : 0;
    frame.message.assign(p + fixed, body - fixed);
    m_nOffset += kFrameHeaderSize + body;
    return Result::Frame;
}

}  // namespace ksxnet
