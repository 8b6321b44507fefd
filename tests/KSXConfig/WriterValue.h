// SPDX-License-Identifier: Apache-2.0
// The values the writer process stores: each carries the key, its sequence
// number, a length that changes with the number, and a check sum, so that a
// torn or mixed value cannot pass for a whole one.
#pragma once

#include <cstdint>
#include <string>

namespace storetest {

inline std::uint32_t ValueSum(const std::string& text) {
    std::uint32_t sum = 2166136261u;
    for (unsigned char c : text)
        sum = (sum ^ c) * 16777619u;
    return sum;
}

inline std::string WriterValue(const std::string& key, long n) {
    std::string body =
        key + "#" + std::to_string(n) + "#" +
        std::string(static_cast<std::size_t>(n * 7 % 50), static_cast<char>('a' + n % 26));
    return body + "#" + std::to_string(ValueSum(body));
}

// The sequence number of a whole value of key, or -1.
inline long ParseWriterValue(const std::string& key, const std::string& value) {
    std::size_t last = value.rfind('#');
    if (last == std::string::npos)
        return -1;
    std::string body = value.substr(0, last);
    if (value.substr(last + 1) != std::to_string(ValueSum(body)))
        return -1;
    if (body.compare(0, key.size() + 1, key + "#") != 0)
        return -1;
    long n = std::stol(body.substr(key.size() + 1));
    return WriterValue(key, n) == value ? n : -1;
}

}  // namespace storetest
