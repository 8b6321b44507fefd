// SPDX-License-Identifier: Apache-2.0
#include "CConfigValueFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "KSXConfig/Protocol/config_service.pb.h"
#include "RpcFrame.h"
#include "ksxbase/RegularFile.h"

namespace configd {
namespace {

// Answers a remote call from a directory tree. Serve checks the two call numbers, parses the
// request, and turns each requested number into one result set by reading the files in the
// directory of that number under m_strFolder. Nothing is kept from one call to the next. A file
// that cannot be delivered is logged and skipped; it changes neither the returned status nor
// error_code.
constexpr std::uint32_t kCallFirst = 3;
constexpr std::uint32_t kCallSecond = 1;

}  // namespace

CConfigValueFolder::CConfigValueFolder(std::string folder,
                                       std::function<void(const std::string&)> log)
    : m_strFolder(std::move(folder)), m_log(std::move(log)) {}

std::uint32_t CConfigValueFolder::Serve(std::uint32_t first, std::uint32_t second,
                                        const std::string& request, std::string& reply) {
    namespace fs = std::filesystem;
    if (first != kCallFirst || second != kCallSecond)
        return ksxnet::kStatusUnknownCall;
    ConfigRequest parsed;
    if (!parsed.ParseFromString(request))
        return ksxnet::kStatusBadRequest;

    ConfigResponse response;
    std::uint32_t missing = 0;
    // Counts the value bytes of the whole reply, across all its sets, not of one set.
    std::size_t total = 0;
    for (std::uint32_t number : parsed.cmd_list()) {
        ResultSet* result = response.add_result();
        result->set_cmd(number);
        std::error_code ec;
        fs::path dir = fs::path(m_strFolder) / std::to_string(number);
        // The set was added before this test, so a number without a folder still keeps its place
        // in the reply.
        if (!fs::is_directory(dir, ec)) {
            missing = 1;
            continue;
        }
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
            std::string name = entry.path().filename().string();
            // Hidden names are editors' and tools' own files, not values.
            if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec))
                files.push_back(entry.path());
        }
        // A directory iterator gives its entries in no particular order; sorting makes the reply
        // repeatable.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::uintmax_t size = fs::file_size(file, ec);
            // The single-value limit is tested before the sum, so a huge size cannot wrap the
            // addition. Half of the frame body is left for keys and encoding. The loop goes on
            // after a skip, so a later, smaller file may still fit.
            if (ec || size > kMaxValueSize ||
                total + size > ksxnet::kMaxFrameBody / 2) {
                if (m_log)
                    m_log("left out " + file.string() + ": too large or unreadable");
                continue;
            }
            // Listed as a regular file, but it may be a FIFO or a link by now.
            std::string value;
            if (!ksx::ReadRegularFile(file.string(), value, kMaxValueSize)) {
                if (m_log)
                    m_log("left out " + file.string() + ": not a regular file or unreadable");
                continue;
            }
            // Must come before the move below, which leaves value with unspecified contents.
            total += value.size();
            ConfigItem* item = result->add_config_item();
            item->set_key(file.filename().string());
            item->set_value(std::move(value));
        }
    }
    response.set_error_code(missing);
    reply = response.SerializeAsString();
    return ksxnet::kStatusServed;
}

}  // namespace configd
