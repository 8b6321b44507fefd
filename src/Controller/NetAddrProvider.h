// SPDX-License-Identifier: Apache-2.0
// The mirror catalogue: knows the download mirrors, finds out which of them
// answers an ICMP echo fastest, and turns a mirror into a download address.
//
// Each catalogue starts a probe wave in its constructor: one detached thread
// per mirror, each timing one echo exchange. The smallest time seen wins; only
// a strictly smaller time replaces the best mirror. The selection state is
// shared between the catalogue and its probe threads, so a probe that is still
// running when the catalogue goes away writes into state it co-owns, never
// into freed memory.
//
// When no mirror of a wave answers ICMP (the echo is refused without the
// rights its sockets need, or filtered), the wave ranks the same mirrors by
// the time a TCP connect to their ports takes instead, and says so in the
// log. An ICMP answer of any wave never competes with nothing: the fallback
// runs only while no mirror is known.
//
// The static probe (Ping, DoPing) keeps all its state on the caller's stack;
// any number of probe threads may run it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Controller/MirrorProbe.h"
#include "Controller/MirrorRegion.h"
#include "Controller/NetAddrInfo.h"
#include "platform/IcmpSocket.h"
#include "platform/WinTypes.h"

class NetAddrProvider {
public:
    static constexpr int kEchoRequestSize = 13;
    // Best time while no mirror has answered.
    static constexpr DWORD kNoTime = 0xFFFFFFFF;
    // A mirror file yields at most this many mirrors: every mirror costs a
    // thread per wave, and a runaway file must not start thousands of them.
    static constexpr std::size_t kMaxMirrors = 64;
    // What a query waits for a fresh wave while nothing has answered yet.
    static constexpr DWORD kWaveWait = 500;

    // Measures one host: a round-trip time in milliseconds, or -1. Ping has
    // this shape; tests rank mirrors with a function of their own.
    using ProbeFunc = std::function<int(std::string)>;
    // Consulted by Ping before it resolves anything: returning false refuses
    // the probe (-1, nothing sent). Null, the default, allows every host.
    using ProbeGuard = bool (*)(const char* host);
    // Probes one mirror one way; a result without an answer has rank -1.
    using MirrorProbeFunc = std::function<MirrorProbe(const NetAddrInfo&)>;

    // Reads mirror.xml beside the executable and ranks with Ping, falling
    // back to TCP connect.
    NetAddrProvider();
    // Reads the given mirror file and ranks with the given probe. With none,
    // or with Ping itself, the real probes run: ICMP echo with its round
    // trip, and the TCP connect fallback. Any other probe runs alone unless
    // pfnFallback names the wave's fallback. Without bBuiltInWhenEmpty a
    // file that yields no mirror leaves the catalogue without any, as when a
    // program was told which list to use.
    NetAddrProvider(std::wstring strMirrorXmlPath, ProbeFunc pfnProbe,
                    bool bBuiltInWhenEmpty = true, MirrorProbeFunc pfnFallback = nullptr);
    ~NetAddrProvider();
    NetAddrProvider(const NetAddrProvider&) = delete;
    NetAddrProvider& operator=(const NetAddrProvider&) = delete;

    // Starts one probe wave and returns at once.
    void StartSelection();
    // Copies the best mirror into *pInfo and returns true, or false when no
    // mirror has answered. While none has, the call starts another wave and
    // waits kWaveWait ms for it first. With pProbe, also how that mirror
    // answered, read together with it.
    bool GetFastestMirror(std::shared_ptr<NetAddrInfo> pInfo, MirrorProbe* pProbe = nullptr);
    // How the best mirror answered (its record, method, ranking figure and
    // round trip); false, leaving *pProbe alone, while none has.
    bool GetFastestProbe(MirrorProbe* pProbe) const;
    // Every mirror that has answered a probe of any wave, each once (with
    // its smallest figure), fastest first; among equal figures the one that
    // answered first comes first, so the head is GetFastestMirror's mirror.
    // A worker whose mirror does not deliver takes the next one from here.
    std::vector<MirrorProbe> GetRankedMirrors() const;
    // Whether a mirror has answered; unlike GetFastestMirror it starts nothing.
    bool HasFastestMirror() const;
    // Probe threads of this catalogue that have not finished yet.
    int ProbesRunning() const;

    using MirrorList = std::shared_ptr<const std::vector<NetAddrInfo>>;

    // "http://" (or "ftp://" for type 1, "https://" for a server over TLS)
    // + host + path + file, widened; empty for a mirror that is not
    // IsUsableMirror.
    static std::wstring BuildURL(const NetAddrInfo& info);
    // A server's upload address (its scheme, host, path and upload place);
    // empty for a mirror and for a server that takes no uploads.
    static std::wstring BuildUploadURL(const NetAddrInfo& info);
    // Whether the joined address keeps the mirror's host: the host is a host
    // name or bracketed IPv6 literal with an optional port, the path starts
    // with '/', the file holds none of "/?#@", and neither holds spaces or
    // control characters, and all three are valid UTF-8. A server's file
    // and upload place may carry a query and sub-folders, but no way up.
    static bool IsUsableMirror(const NetAddrInfo& info);
    // Why a mirror is not usable, in words for a user ("path must start
    // with /"); empty for a usable one.
    static std::string WhyUnusable(const NetAddrInfo& info);
    // The mirrors of this catalogue's mirror file, empty when it is missing,
    // cannot be read or holds no element.
    MirrorList LoadMirrorList() const;
    // The mirrors every wave probes (mirrors that are not usable are
    // skipped): the file's list, or the built-in one.
    MirrorList GetWaveList() const;
    // The mirrors of a mirror file, read on the first call for that path
    // and kept for the life of the process: the five catalogues of a
    // measurement, and every wave of theirs, see one and the same list.
    static MirrorList GetMirrorFile(const std::wstring& strPath);
    // mirror.xml beside the executable; empty when that folder is unknown.
    static std::wstring GetMirrorXmlPath();

    // The reader behind LoadMirrorList: every top-level element is a mirror,
    // attribute names compared without regard to case; a <server> element is
    // a speed-test server (docs/cli.md). A file that is a JSON server list
    // (ServerList.h) yields its servers.
    static std::vector<NetAddrInfo> ReadMirrorFile(const std::wstring& strPath);
    static std::vector<NetAddrInfo> ParseMirrorList(std::string_view xml);
    // The eight public mirrors used when no mirror file yields an entry.
    static const std::vector<NetAddrInfo>& BuiltInMirrors();

    // The worldwide list installed with the program: share/orlspeedtest/
    // world.xml of the prefix the executable is installed under (its folder
    // is <prefix>/lib/orlspeedtest/); empty when that folder is unknown.
    static std::wstring GetWorldMirrorPath();
    // What a catalogue ranks when no mirror file yields an entry: the
    // built-in mirrors, then those of the worldwide list (a host already
    // listed is not listed twice), the same list for every catalogue.
    static MirrorList DefaultMirrors();
    static std::vector<NetAddrInfo> JoinMirrorLists(const std::vector<NetAddrInfo>& first,
                                                    const std::vector<NetAddrInfo>& second);
    // The mirrors whose country lies in the region, in their order; all of
    // them for MirrorRegion::kAny. A mirror without a known country lies in
    // no region.
    static std::vector<NetAddrInfo> MirrorsInRegion(const std::vector<NetAddrInfo>& mirrors,
                                                    MirrorRegion region);
    // The region every catalogue made afterwards keeps its ranking to (a
    // process-wide choice, like the probe guard; kAny by default).
    static void SetRegion(MirrorRegion region);
    static MirrorRegion GetRegion();
    // The address family every probe and download keeps to (-4, -6; a
    // process-wide choice, kAny by default: both, the better one ranks).
    static void SetAddressFamily(AddressFamily family);
    static AddressFamily GetAddressFamily();
    // The list a catalogue of this mirror file ranks: the file's list, or
    // DefaultMirrors() when it is empty and bBuiltInWhenEmpty, kept to the
    // region. Catalogues of the same file and region get the same list.
    static MirrorList EffectiveList(const MirrorList& pFileList, bool bBuiltInWhenEmpty);
    // The host a probe resolves: a trailing ":port" is dropped, so that
    // "127.0.0.1:8080" is pinged as "127.0.0.1" while its address keeps the
    // port.
    static std::string ProbeHostName(const std::string& strHost);

    static void SetProbeGuard(ProbeGuard pfnGuard);
    // Whether the installed guard lets a probe reach this host (every probe,
    // ICMP or TCP, asks before it resolves the name).
    static bool IsProbeAllowed(const char* host);

    // Round-trip time in milliseconds, or -1. Reports the probe as usage
    // event 1 whenever the name resolved to an IPv4 address.
    static int Ping(std::string strHost);
    // Ping, also handing out the network round trip in microseconds (-1
    // when unknown) through pnRoundTripUs when that is not null.
    static int PingRoundTrip(std::string strHost, long long* pnRoundTripUs);
    // Round-trip time to one IPv4 address (network byte order), or -1: the
    // catalogue's figure, from the start of the try to the answer's
    // receive, the wait before the receive included. *pnRoundTripUs, when
    // given, gets the network round trip of that try: the kernel's arrival
    // time of the echo reply minus the send time, or -1 when unknown.
    static int DoPing(std::uint32_t unAddr, long long* pnRoundTripUs = nullptr);
    // The same to an address of either family: ICMPv6 echo for IPv6.
    static int DoPingAddress(const ksx::sock::IpAddress& addr, long long* pnRoundTripUs = nullptr);
    // Ping over one family (kIPv4 or kIPv6): resolves the name's addresses
    // of that family, probes the first, reports and logs like Ping, and
    // hands out the address probed through pstrAddress when that is not
    // null. -1 also when the name has no address of the family.
    static int PingFamily(std::string strHost, AddressFamily family, long long* pnRoundTripUs,
                          std::string* pstrAddress);
    // Whether a received datagram is the echo reply to the request with
    // this identifier and sequence number. With bHeaderIncluded the datagram
    // starts with its IP header (raw socket); without, the kernel chose the
    // identifier (datagram socket), so it is not compared. The reply's type
    // is 0 for ICMP, 129 for ICMPv6 (ucReplyType).
    static bool IsEchoReplyTo(const std::uint8_t* pData, int nLength, bool bHeaderIncluded,
                              std::uint16_t usIdentifier, std::uint16_t usSequence,
                              std::uint8_t ucReplyType = 0);
    // The Internet checksum (RFC 1071) of a buffer, ready to be stored
    // little-endian in the ICMP header.
    static std::uint16_t CheckSum(const std::uint8_t* pBuf, int nLen);
    // The echo request of one try: identifier, sequence and time stamp set,
    // checksum computed over all 13 bytes.
    static void BuildEchoRequest(std::uint8_t (&request)[kEchoRequestSize],
                                 std::uint16_t usIdentifier, std::uint16_t usSequence,
                                 std::uint32_t unTimeStamp);

private:
    struct SelectionState;
    struct Wave;
    struct ProbeTask;

    // Joins a shared wave that is still running; false when it has ended.
    bool Join(const std::shared_ptr<Wave>& pWave);
    static std::mutex& SharedWaveLock();
    static std::map<const void*, std::weak_ptr<Wave>>& SharedWaves();
    static void Arm(const std::shared_ptr<Wave>& pWave);
    static void StartProbes(const std::shared_ptr<Wave>& pWave);
    static void ProbeThread(std::unique_ptr<ProbeTask> pTask);
    static void Offer(SelectionState& state, const MirrorProbe& probe);
    static void Finish(const std::shared_ptr<Wave>& pWave);
    static void Unregister(const std::shared_ptr<Wave>& pWave);
    static void StartFallback(const std::shared_ptr<Wave>& pWave);

    std::shared_ptr<SelectionState> m_pState;
    std::wstring m_strMirrorXmlPath;
    std::vector<MirrorProbeFunc> m_probes;
    MirrorProbeFunc m_pfnFallback;
    bool m_bShareWaves = false;
    // The families the real probes go over.
    AddressFamily m_family = AddressFamily::kAny;
    MirrorList m_pFileList;
    MirrorList m_pWaveList;
};
