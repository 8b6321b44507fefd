// SPDX-License-Identifier: Apache-2.0
// What the server answers at which path, and the small texts it builds from
// a request. Pure: no sockets, no library.
#pragma once

#include <string>
#include <string_view>

namespace ksxserver {

enum class Endpoint {
    kGarbage,   // incompressible bytes, ckSize MiB of them
    kEmpty,     // takes a body and throws it away
    kGetIp,     // the client's address as JSON
    kPing,      // an empty answer, for the HTTP round trip
    kNotFound,
};

// The endpoint at a request's path (without its query). The paths are those
// self-hosted speed-test backends answer, so that a server list written for
// them finds ours: "/garbage", "/empty", "/getIP" and the same with ".php",
// each also under "/backend/"; "/ping" besides. Anything else is kNotFound:
// nothing is ever served from disk.
Endpoint RouteFor(std::string_view path);

// Whether the endpoint answers the method. OPTIONS (a browser's preflight)
// is answered everywhere the endpoint exists.
bool EndpointTakesMethod(Endpoint endpoint, std::string_view method);

// The Allow header of the endpoint.
const char* EndpointAllow(Endpoint endpoint);

// How many 1 MiB chunks a download sends: the ckSize argument when it is a
// whole number from 1 to nMaxChunks, nMaxChunks when larger, else the
// default (absent, empty, zero, negative or not a number).
unsigned ChunkCount(const char* pszCkSize, unsigned nMaxChunks, unsigned nDefault = 100);

// The client's address as the backends give it: {"processedString":"ADDR","rawIspInfo":""}.
// An IPv4 address seen on an IPv6 socket (::ffff:a.b.c.d) is written as IPv4.
std::string GetIpJson(std::string_view address);

// The address text a client is shown: the IPv4 form of an IPv4-mapped address.
std::string ClientAddressText(std::string_view address);

}  // namespace ksxserver
