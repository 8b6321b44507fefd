// SPDX-License-Identifier: Apache-2.0
#include "ServerRoutes.h"

#include <charconv>
#include <cstring>

namespace ksxserver {

namespace {

// Maps a request path to an endpoint, tells which methods that endpoint takes, and turns a size
// argument and a client address into a chunk count and JSON text. RouteFor comes first, since the
// two method functions work on the Endpoint it returns. The functions share only a constant table
// and keep nothing between calls.
struct Route {
    std::string_view name;
    Endpoint endpoint;
};

constexpr Route kRoutes[] = {
    {"garbage", Endpoint::kGarbage},
    {"empty", Endpoint::kEmpty},
    {"getIP", Endpoint::kGetIp},
};

std::string_view StripPrefix(std::string_view path, std::string_view prefix, bool* pStripped) {
    *pStripped = path.substr(0, prefix.size()) == prefix;
    return *pStripped ? path.substr(prefix.size()) : path;
}

}  // namespace

Endpoint RouteFor(std::string_view path) {
    if (path == "/ping")
        return Endpoint::kPing;
    bool bStripped = false;
    // The longer prefix is tried first: a "/backend/" path also starts with "/", and stripping
    // only that would leave "backend/empty", which is not in the table. "/backend/empty.php"
    // becomes "empty.php", then "empty".
    std::string_view name = StripPrefix(path, "/backend/", &bStripped);
    if (!bStripped)
        name = StripPrefix(path, "/", &bStripped);
    if (!bStripped)
        return Endpoint::kNotFound;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".php")
        name.remove_suffix(4);
    for (const Route& route : kRoutes) {
        if (name == route.name)
            return route.endpoint;
    }
    return Endpoint::kNotFound;
}

bool EndpointTakesMethod(Endpoint endpoint, std::string_view method) {
    if (endpoint == Endpoint::kNotFound)
        return false;
    if (method == "OPTIONS" || method == "GET" || method == "HEAD")
        return true;
    // A ping or the empty endpoint may be posted to (browsers' clients time
    // an empty POST); garbage and the address are read only.
    return method == "POST" && (endpoint == Endpoint::kEmpty || endpoint == Endpoint::kPing);
}

// Names the methods EndpointTakesMethod accepts for an existing endpoint, so the two change
// together.
const char* EndpointAllow(Endpoint endpoint) {
    if (endpoint == Endpoint::kEmpty || endpoint == Endpoint::kPing)
        return "GET, HEAD, POST, OPTIONS";
    return "GET, HEAD, OPTIONS";
}

unsigned ChunkCount(const char* pszCkSize, unsigned nMaxChunks, unsigned nDefault) {
    // The default is capped too: 100 with a maximum of 50 gives 50.
    const unsigned nFallback = nDefault < nMaxChunks ? nDefault : nMaxChunks;
    if (pszCkSize == nullptr)
        return nFallback;
    const char* end = pszCkSize + std::strlen(pszCkSize);
    unsigned long long nValue = 0;
    auto [ptr, ec] = std::from_chars(pszCkSize, end, nValue);
    // On overflow nValue stays 0, so ec separates a number too big (the maximum) from a bad one
    // (the fallback). With a maximum of 1024 and a default of 100, "12x" gives 100.
    if (ptr == pszCkSize || ptr != end || nValue == 0)
        return ec == std::errc::result_out_of_range ? nMaxChunks : nFallback;
    return nValue > nMaxChunks ? nMaxChunks : static_cast<unsigned>(nValue);
}

std::string ClientAddressText(std::string_view address) {
    constexpr std::string_view kMapped = "::ffff:";
    // A mapped address with a hexadecimal tail has no dot and is returned whole.
    if (address.size() > kMapped.size() && address.substr(0, kMapped.size()) == kMapped &&
        address.find('.') != std::string_view::npos)
        return std::string(address.substr(kMapped.size()));
    return std::string(address);
}

std::string GetIpJson(std::string_view address) {
    // The address is numeric text from the kernel; nothing in it needs escaping.
    return "{\"processedString\":\"" + ClientAddressText(address) + "\",\"rawIspInfo\":\"\"}";
}

}  // namespace ksxserver
