// SPDX-License-Identifier: Apache-2.0
// A real HTTP client for the server's tests: one libcurl transfer, its
// answer and what went wrong.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ksxtest {

struct CurlRequest {
    std::string m_strUrl;
    std::string m_strMethod = "GET";
    // Bytes of random-looking data to send as the body (POST).
    std::uint64_t m_nBodyBytes = 0;
    // Send the body without a Content-Length (chunked).
    bool m_bChunked = false;
};

struct CurlAnswer {
    // libcurl's result: 0 when the transfer completed.
    int m_nCurlCode = -1;
    std::string m_strCurlError;
    long m_nStatus = 0;
    // Header names in lower case; the last value of each.
    std::map<std::string, std::string> m_headers;
    std::uint64_t m_nBodyBytes = 0;
    // The first MiB of the body, kept for looking at.
    std::string m_strBodyHead;
};

CurlAnswer CurlFetch(const CurlRequest& request);

}  // namespace ksxtest
