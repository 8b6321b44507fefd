// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as a configuration service reply, as the frames it came
// in, and as a report-control rules text: nothing crashes, a reply is used
// only when it parses whole, and rules read back from their own text are
// the same rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KSXConfig/Protocol/config_service.pb.h"
#include "KSXConfig/ReportControlRules.h"
#include "RpcFrame.h"

namespace {

void CheckRoundTrip(std::string_view text) {
    KSXConfig::ReportControlRules rules;
    rules.Apply(text);
    std::string serialised = rules.Serialize();
    KSXConfig::ReportControlRules again;
    again.Apply(serialised);
    if (again.Disabled() != rules.Disabled() || again.Enabled() != rules.Enabled() ||
        again.Serialize() != serialised)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip(bytes.substr(0, bytes.find('\0')));

    ConfigResponse response;
    if (response.ParseFromArray(data, static_cast<int>(size))) {
        if (!response.IsInitialized())
            std::abort();
        for (const ResultSet& result : response.result())
            for (const ConfigItem& item : result.config_item())
                if (item.key() == "RptCtl")
                    CheckRoundTrip(std::string_view(item.value()).substr(0, item.value().find('\0')));
    }

    ksxnet::CFrameReader reader;
    reader.Feed(data, size);
    ksxnet::RpcFrame frame;
    std::size_t used = 0;
    while (reader.Next(frame) == ksxnet::CFrameReader::Result::Frame) {
        used += ksxnet::kFrameHeaderSize + frame.message.size() +
                (frame.kind == ksxnet::FrameKind::Request ? 8 : 4);
        std::string again = frame.kind == ksxnet::FrameKind::Request
                                ? ksxnet::EncodeRequest(frame.first, frame.second, frame.message)
                                : ksxnet::EncodeReply(frame.first, frame.message);
        if (bytes.substr(used - again.size(), again.size()) != again)
            std::abort();
    }
    return 0;
}
