// SPDX-License-Identifier: Apache-2.0
#include "RpcFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ksxnet::CFrameReader;
using ksxnet::RpcFrame;

TEST(RpcFrame, RequestAndReplyReadBackWhateverTheChunks) {
    const std::string message("\x08\x84\x07\x00tail", 8);
    std::string stream = ksxnet::EncodeRequest(3, 1, message) + ksxnet::EncodeReply(4, "") +
                         ksxnet::EncodeReply(0, message);
    ASSERT_EQ(stream.substr(0, 8), std::string("KR\x01\x01\x10\x00\x00\x00", 8));
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, stream.size()}) {
        CFrameReader reader;
        std::vector<RpcFrame> frames;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
            RpcFrame frame;
            while (reader.Next(frame) == CFrameReader::Result::Frame)
                frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0].kind, ksxnet::FrameKind::Request);
        EXPECT_EQ(frames[0].first, 3u);
        EXPECT_EQ(frames[0].second, 1u);
        EXPECT_EQ(frames[0].message, message);
        EXPECT_EQ(frames[1].kind, ksxnet::FrameKind::Reply);
        EXPECT_EQ(frames[1].first, 4u);
        EXPECT_EQ(frames[1].message, "");
        EXPECT_EQ(frames[2].message, message);
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(RpcFrame, StreamsThatAreNoFramesAreRefusedForGood) {
    std::string good = ksxnet::EncodeReply(0, "x");
    std::string oversized = good;
    oversized[7] = '\x02';  // 32 MiB and more
    std::string shortRequest = ksxnet::EncodeReply(0, "");
    shortRequest[3] = '\x01';  // a request needs 8 bytes of body
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"magic", "HTTP/1.1 200 OK\r\n"},
        {"version", std::string("KR\x02\x02\x04\x00\x00\x00\x00\x00\x00\x00", 12)},
        {"kind", std::string("KR\x01\x07\x04\x00\x00\x00\x00\x00\x00\x00", 12)},
        {"oversized", oversized},
        {"undersized", shortRequest},
    };
    for (const Case& c : cases) {
        CFrameReader reader;
        reader.Feed(c.bytes.data(), c.bytes.size());
        RpcFrame frame;
        EXPECT_EQ(reader.Next(frame), CFrameReader::Result::Bad) << c.name;
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(reader.Next(frame), CFrameReader::Result::Bad) << c.name;
    }
}

TEST(RpcFrame, MessagesBeyondTheBoundMakeNoFrame) {
    EXPECT_TRUE(ksxnet::EncodeRequest(3, 1, std::string(ksxnet::kMaxFrameBody, 'a')).empty());
    EXPECT_FALSE(ksxnet::EncodeReply(0, std::string(ksxnet::kMaxFrameBody - 4, 'a')).empty());
}

}  // namespace
