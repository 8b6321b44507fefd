// SPDX-License-Identifier: Apache-2.0
// The configuration service's answers: the values of a folder laid out as
// <folder>/<configuration number>/<key>, one file per value, read afresh for
// every request so that a change to a file is served at once.
#pragma once

#include <functional>
#include <string>

#include "CRpcServer.h"

namespace configd {

class CConfigValueFolder final : public ksxnet::IRpcService {
public:
    // Values larger than this are left out (and logged).
    static constexpr std::uintmax_t kMaxValueSize = 1024 * 1024;

    CConfigValueFolder(std::string folder, std::function<void(const std::string&)> log);

    // Call (3, 1): a ConfigRequest answered with a ConfigResponse holding
    // one result set per requested number, in request order; error_code 1
    // when some number has no folder (its set is empty), else 0.
    std::uint32_t Serve(std::uint32_t first, std::uint32_t second, const std::string& request,
                        std::string& reply) override;

private:
    std::string m_strFolder;
    std::function<void(const std::string&)> m_log;
};

}  // namespace configd
