// SPDX-License-Identifier: Apache-2.0
#include "Controller/NetAddrProvider.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <cstring>
#include <mutex>

#include "Controller/ServerList.h"
#include "Controller/XmlFile.h"
#include "log/LogPrint.h"
#include "platform/IcmpSocket.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "report/UsageReporter.h"

using ksx_core_log::log_print;
namespace sock = ksx::sock;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;
constexpr int kTries = 4;
constexpr DWORD kSleepBeforeReceive = 18;
constexpr unsigned kReceiveTimeout = 1000;
constexpr int kReceiveBufferSize = 512;
// A reply counts when it is at least this long, IP header included.
constexpr int kMinAnswerSize = 32;
// The datagram socket hands replies over without their IP header.
constexpr int kIpHeaderSize = 20;

void PutLittleEndian16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::atomic<NetAddrProvider::ProbeGuard> g_pfnProbeGuard{nullptr};

}  // namespace

// Guarded by m_lock: the best mirror, its time and whether any probe has
// answered, and how the best mirror answered. Shared by the catalogue and
// each of its probe threads; the last owner to finish frees it.
struct NetAddrProvider::SelectionState {
    std::mutex m_lock;
    NetAddrInfo m_bestMirror;
    DWORD m_unBestTime = kNoTime;
    MirrorProbe m_bestProbe;
    // Every answer, one per mirror, in ranking order.
    std::vector<MirrorProbe> m_ranked;
    // Also read without the lock: a stale 0 only costs an extra wave.
    std::atomic<int> m_nFound{0};
    std::atomic<int> m_nProbesRunning{0};
};

// One wave: every mirror probed once, on a thread of its own, and the
// catalogues that take its answers. A wave of the real probes is shared:
// catalogues that start a wave over the same list while one is running join
// it instead of starting threads of their own (five catalogues, one thread
// per mirror), and take the answers it has already had. The last probe to
// finish starts the fallback for the catalogues that still know no mirror,
// when none of the wave's probes answered.
struct NetAddrProvider::Wave {
    // Each probe thread runs these in order and offers every answer at once.
    std::vector<MirrorProbeFunc> m_probes;
    MirrorProbeFunc m_pfnFallback;
    std::vector<NetAddrInfo> m_mirrors;
    // Non-null for a shared wave: the list it probes, over these families.
    const void* m_pShareKey = nullptr;
    AddressFamily m_family = AddressFamily::kAny;
    std::mutex m_lock;
    // Guarded by m_lock.
    std::vector<std::shared_ptr<SelectionState>> m_states;
    std::vector<MirrorProbe> m_answers;
    int m_nPending = 0;
    bool m_bAnswered = false;
};

// One probe thread's own copy of what it needs; the wave holds the
// catalogues' selection states.
struct NetAddrProvider::ProbeTask {
    std::shared_ptr<Wave> m_pWave;
    NetAddrInfo m_info;
};

namespace {

// A probe of the ranking's shape (milliseconds or -1 for a host name) as a
// mirror probe: an answer counts as ICMP, its round trip is unknown.
NetAddrProvider::MirrorProbeFunc RankingProbe(NetAddrProvider::ProbeFunc pfnProbe) {
    return [pfnProbe = std::move(pfnProbe)](const NetAddrInfo& info) {
        MirrorProbe probe;
        probe.m_mirror = info;
        probe.m_nRankMs = pfnProbe(NetAddrProvider::ProbeHostName(info.m_strHost));
        if (probe.m_nRankMs != -1)
            probe.m_method = MirrorProbe::Method::kIcmp;
        return probe;
    };
}

// Puts an answer into the ranking: a mirror that answered before keeps one
// place, with the smaller of its figures; an answer goes behind those with
// the same figure, as the best mirror does.
void RankAnswer(std::vector<MirrorProbe>& ranked, const MirrorProbe& probe) {
    const auto unRank = static_cast<DWORD>(probe.m_nRankMs);
    for (auto it = ranked.begin(); it != ranked.end(); ++it) {
        if (!(it->m_mirror == probe.m_mirror))
            continue;
        if (static_cast<DWORD>(it->m_nRankMs) <= unRank)
            return;
        ranked.erase(it);
        break;
    }
    auto at = std::find_if(ranked.begin(), ranked.end(), [unRank](const MirrorProbe& p) {
        return static_cast<DWORD>(p.m_nRankMs) > unRank;
    });
    ranked.insert(at, probe);
}

bool IsPing(const NetAddrProvider::ProbeFunc& pfnProbe) {
    using PingFunc = int (*)(std::string);
    const PingFunc* ppfn = pfnProbe.target<PingFunc>();
    return ppfn != nullptr && *ppfn == &NetAddrProvider::Ping;
}

}  // namespace

NetAddrProvider::NetAddrProvider() : NetAddrProvider(GetMirrorXmlPath(), nullptr) {}

NetAddrProvider::NetAddrProvider(std::wstring strMirrorXmlPath, ProbeFunc pfnProbe,
                                 bool bBuiltInWhenEmpty, MirrorProbeFunc pfnFallback)
    : m_pState(std::make_shared<SelectionState>()),
      m_strMirrorXmlPath(std::move(strMirrorXmlPath)) {
    if (!pfnProbe || IsPing(pfnProbe)) {
        // One echo per family, each answer offered as it comes, so that a
        // family whose echo goes unanswered does not hold up the other.
        m_family = GetAddressFamily();
        for (AddressFamily family : ProbeFamilies(m_family)) {
            m_probes.push_back(
                [family](const NetAddrInfo& info) { return ProbeMirrorByEchoOver(info, family); });
        }
        // Only the real probes are shared: what they measure does not
        // depend on the catalogue that asks.
        m_bShareWaves = !pfnFallback;
        m_pfnFallback =
            pfnFallback ? std::move(pfnFallback) : MirrorProbeFunc(&ProbeMirrorByConnect);
    } else {
        m_probes = {RankingProbe(std::move(pfnProbe))};
        m_pfnFallback = std::move(pfnFallback);
    }
    // Read once: every wave probes this list, whatever becomes of the file.
    m_pFileList = GetMirrorFile(m_strMirrorXmlPath);
    m_pWaveList = EffectiveList(m_pFileList, bBuiltInWhenEmpty);
    StartSelection();
}

NetAddrProvider::~NetAddrProvider() = default;

const std::vector<NetAddrInfo>& NetAddrProvider::BuiltInMirrors() {
    // University and company mirrors of the Ubuntu archive, all serving the
    // archive's file list over plain HTTP. The last one names the file in its
    // path; its address comes out the same shape.
    static const std::vector<NetAddrInfo> mirrors = {
        {NetAddrInfo::kTypeHttp, "mirrors.tuna.tsinghua.edu.cn", "/ubuntu/", "ls-lR.gz", "CN",
         "Beijing"},
        {NetAddrInfo::kTypeHttp, "mirrors.ustc.edu.cn", "/ubuntu/", "ls-lR.gz", "CN", "Hefei"},
        {NetAddrInfo::kTypeHttp, "mirrors.aliyun.com", "/ubuntu/", "ls-lR.gz", "CN"},
        {NetAddrInfo::kTypeHttp, "mirrors.163.com", "/ubuntu/", "ls-lR.gz", "CN"},
        {NetAddrInfo::kTypeHttp, "mirrors.huaweicloud.com", "/ubuntu/", "ls-lR.gz", "CN"},
        {NetAddrInfo::kTypeHttp, "mirrors.zju.edu.cn", "/ubuntu/", "ls-lR.gz", "CN", "Hangzhou"},
        {NetAddrInfo::kTypeHttp, "mirrors.cloud.tencent.com", "/ubuntu/", "ls-lR.gz", "CN"},
        {NetAddrInfo::kTypeHttp, "mirror.sjtu.edu.cn", "/ubuntu/ls-lR.gz", "", "CN", "Shanghai"},
    };
    return mirrors;
}

std::wstring NetAddrProvider::GetMirrorXmlPath() {
    return ksx::PathBesideExecutable(L"mirror.xml");
}

namespace {

// <server host="192.0.2.1:8080" path="/backend/" download="garbage.php"
// upload="empty.php" name="..." tls="yes"/>: the places default to the
// backends' names, the path to "/"; upload="" takes no uploads.
NetAddrInfo ReadServer(const tinyxml2::XMLElement* element) {
    NetAddrInfo info;
    info.m_nType = NetAddrInfo::kTypeServer;
    info.m_strPath = "/";
    std::string strDownload = "garbage.php";
    info.m_strUpload = "empty.php";
    for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr != nullptr;
         attr = attr->Next()) {
        const char* name = attr->Name();
        if (ksx::EqualsNoCase(name, "host")) {
            info.m_strHost = attr->Value();
        } else if (ksx::EqualsNoCase(name, "path")) {
            info.m_strPath = attr->Value();
        } else if (ksx::EqualsNoCase(name, "download")) {
            strDownload = attr->Value();
        } else if (ksx::EqualsNoCase(name, "upload")) {
            info.m_strUpload = attr->Value();
        } else if (ksx::EqualsNoCase(name, "name")) {
            info.m_strName = attr->Value();
        } else if (ksx::EqualsNoCase(name, "tls")) {
            info.m_bTls = ksx::EqualsNoCase(attr->Value(), "yes");
        }
    }
    if (!info.m_strPath.empty() && info.m_strPath.back() != '/')
        info.m_strPath += '/';
    info.m_strFile = ksx::WithChunkSize(strDownload);
    return info;
}

std::vector<NetAddrInfo> ReadMirrors(const tinyxml2::XMLDocument& doc) {
    std::vector<NetAddrInfo> mirrors;
    for (const tinyxml2::XMLElement* element = doc.FirstChildElement();
         element != nullptr && mirrors.size() < NetAddrProvider::kMaxMirrors;
         element = element->NextSiblingElement()) {
        if (ksx::EqualsNoCase(element->Name(), "server")) {
            mirrors.push_back(ReadServer(element));
            continue;
        }
        NetAddrInfo info;
        for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr != nullptr;
             attr = attr->Next()) {
            const char* name = attr->Name();
            if (ksx::EqualsNoCase(name, "host")) {
                info.m_strHost = attr->Value();
            } else if (ksx::EqualsNoCase(name, "path")) {
                info.m_strPath = attr->Value();
            } else if (ksx::EqualsNoCase(name, "file")) {
                info.m_strFile = attr->Value();
            } else if (ksx::EqualsNoCase(name, "country")) {
                info.m_strCountry = attr->Value();
            } else if (ksx::EqualsNoCase(name, "city")) {
                info.m_strCity = attr->Value();
            } else if (ksx::EqualsNoCase(name, "type")) {
                info.m_nType = ksx::EqualsNoCase(attr->Value(), "ftp") ? NetAddrInfo::kTypeFtp
                                                                       : NetAddrInfo::kTypeHttp;
            }
        }
        mirrors.push_back(std::move(info));
    }
    return mirrors;
}

}  // namespace

std::vector<NetAddrInfo> NetAddrProvider::ParseMirrorList(std::string_view xml) {
    tinyxml2::XMLDocument doc;
    if (!ksx::ParseXmlText(doc, xml))
        return {};
    return ReadMirrors(doc);
}

std::vector<NetAddrInfo> NetAddrProvider::ReadMirrorFile(const std::wstring& strPath) {
    std::string text;
    if (!ksx::ReadSmallFile(strPath, &text))
        return {};
    if (ksx::LooksLikeServerList(text))
        return ksx::ParseServerList(text);
    return ParseMirrorList(text);
}

NetAddrProvider::MirrorList NetAddrProvider::GetMirrorFile(const std::wstring& strPath) {
    static std::mutex lock;
    static std::map<std::wstring, MirrorList> files;
    std::lock_guard<std::mutex> guard(lock);
    MirrorList& pList = files[strPath];
    if (!pList)
        pList = std::make_shared<const std::vector<NetAddrInfo>>(ReadMirrorFile(strPath));
    return pList;
}

NetAddrProvider::MirrorList NetAddrProvider::LoadMirrorList() const {
    return m_pFileList;
}

NetAddrProvider::MirrorList NetAddrProvider::GetWaveList() const {
    return m_pWaveList;
}

void NetAddrProvider::StartSelection() {
    const void* pShareKey = m_bShareWaves ? m_pWaveList.get() : nullptr;
    std::unique_lock<std::mutex> registryGuard(SharedWaveLock(), std::defer_lock);
    if (pShareKey != nullptr) {
        registryGuard.lock();
        auto it = SharedWaves().find(pShareKey);
        if (it != SharedWaves().end()) {
            if (std::shared_ptr<Wave> pRunning = it->second.lock(); pRunning && Join(pRunning))
                return;
        }
    }
    auto pWave = std::make_shared<Wave>();
    pWave->m_probes = m_probes;
    pWave->m_pfnFallback = m_pfnFallback;
    pWave->m_pShareKey = pShareKey;
    pWave->m_family = m_family;
    for (const NetAddrInfo& info : *m_pWaveList) {
        if (BuildURL(info).empty()) {
            // Probing it could only make it the download's address.
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::StartSelection unusable mirror skipped, host = %s (%s)\n",
                      info.m_strHost.c_str(), WhyUnusable(info).c_str());
            continue;
        }
        pWave->m_mirrors.push_back(info);
    }
    pWave->m_states.push_back(m_pState);
    Arm(pWave);
    if (pShareKey != nullptr && !pWave->m_mirrors.empty())
        SharedWaves()[pShareKey] = pWave;
    if (registryGuard.owns_lock())
        registryGuard.unlock();
    StartProbes(pWave);
}

bool NetAddrProvider::Join(const std::shared_ptr<Wave>& pWave) {
    std::lock_guard<std::mutex> guard(pWave->m_lock);
    if (pWave->m_nPending == 0 || pWave->m_family != m_family)
        return false;
    for (const std::shared_ptr<SelectionState>& pState : pWave->m_states) {
        if (pState == m_pState)
            return true;
    }
    pWave->m_states.push_back(m_pState);
    m_pState->m_nProbesRunning.fetch_add(pWave->m_nPending);
    for (const MirrorProbe& probe : pWave->m_answers)
        Offer(*m_pState, probe);
    return true;
}

std::mutex& NetAddrProvider::SharedWaveLock() {
    static std::mutex lock;
    return lock;
}

std::map<const void*, std::weak_ptr<NetAddrProvider::Wave>>& NetAddrProvider::SharedWaves() {
    static std::map<const void*, std::weak_ptr<Wave>> waves;
    return waves;
}

void NetAddrProvider::Arm(const std::shared_ptr<Wave>& pWave) {
    // Counted before the first probe starts, so that no early finisher can
    // take itself for the wave's last one, and before the wave can be
    // joined.
    std::lock_guard<std::mutex> guard(pWave->m_lock);
    pWave->m_nPending = static_cast<int>(pWave->m_mirrors.size());
    for (const std::shared_ptr<SelectionState>& pState : pWave->m_states)
        pState->m_nProbesRunning.fetch_add(pWave->m_nPending);
}

void NetAddrProvider::StartProbes(const std::shared_ptr<Wave>& pWave) {
    for (const NetAddrInfo& info : pWave->m_mirrors) {
        auto pTask = std::make_unique<ProbeTask>(ProbeTask{pWave, info});
        // The task travels inside the thread's body; if the thread cannot be
        // started the body is destroyed unrun and takes the task with it.
        auto pShared = std::make_shared<std::unique_ptr<ProbeTask>>(std::move(pTask));
        if (!ksx::StartDetachedThread([pShared] { ProbeThread(std::move(*pShared)); })) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::StartSelection start probe thread failed, host = %s\n",
                      info.m_strHost.c_str());
            // A probe that never ran has not answered either.
            Finish(pWave);
        }
    }
}

void NetAddrProvider::Offer(SelectionState& state, const MirrorProbe& probe) {
    const auto unTime = static_cast<DWORD>(probe.m_nRankMs);
    std::lock_guard<std::mutex> guard(state.m_lock);
    RankAnswer(state.m_ranked, probe);
    if (unTime < state.m_unBestTime) {
        state.m_nFound.store(1);
        state.m_unBestTime = unTime;
        state.m_bestMirror = probe.m_mirror;
        state.m_bestProbe = probe;
    }
}

void NetAddrProvider::ProbeThread(std::unique_ptr<ProbeTask> pTask) {
    const std::shared_ptr<Wave> pWave = std::move(pTask->m_pWave);
    for (const MirrorProbeFunc& pfnProbe : pWave->m_probes) {
        MirrorProbe probe = pfnProbe(pTask->m_info);
        // 0 ms is no measurement: it cannot tell this mirror from any other.
        if (probe.m_nRankMs == 0 || probe.m_nRankMs == -1)
            continue;
        probe.m_mirror = pTask->m_info;
        std::vector<std::shared_ptr<SelectionState>> states;
        {
            std::lock_guard<std::mutex> guard(pWave->m_lock);
            pWave->m_bAnswered = true;
            pWave->m_answers.push_back(probe);
            states = pWave->m_states;
        }
        for (const std::shared_ptr<SelectionState>& pState : states)
            Offer(*pState, probe);
    }
    Finish(pWave);
}

void NetAddrProvider::Finish(const std::shared_ptr<Wave>& pWave) {
    std::vector<std::shared_ptr<SelectionState>> states;
    bool bLast = false;
    {
        std::lock_guard<std::mutex> guard(pWave->m_lock);
        bLast = --pWave->m_nPending == 0;
        states = pWave->m_states;
    }
    if (bLast) {
        Unregister(pWave);
        StartFallback(pWave);
    }
    for (const std::shared_ptr<SelectionState>& pState : states)
        pState->m_nProbesRunning.fetch_sub(1);
}

void NetAddrProvider::Unregister(const std::shared_ptr<Wave>& pWave) {
    if (pWave->m_pShareKey == nullptr)
        return;
    std::lock_guard<std::mutex> guard(SharedWaveLock());
    auto it = SharedWaves().find(pWave->m_pShareKey);
    if (it != SharedWaves().end() && it->second.lock() == pWave)
        SharedWaves().erase(it);
}

void NetAddrProvider::StartFallback(const std::shared_ptr<Wave>& pWave) {
    if (!pWave->m_pfnFallback || pWave->m_mirrors.empty())
        return;
    auto pFallback = std::make_shared<Wave>();
    {
        std::lock_guard<std::mutex> guard(pWave->m_lock);
        if (pWave->m_bAnswered)
            return;
        // Another wave may have found a mirror meanwhile: a connect time
        // must not compete with echo times.
        for (const std::shared_ptr<SelectionState>& pState : pWave->m_states) {
            if (pState->m_nFound.load() == 0)
                pFallback->m_states.push_back(pState);
        }
    }
    if (pFallback->m_states.empty())
        return;
    log_print(kLogLevel, __FILE__, kLogModule,
              "NetAddrProvider::StartSelection no mirror answered ICMP echo, ranking %d mirrors "
              "by TCP connect time\n",
              static_cast<int>(pWave->m_mirrors.size()));
    pFallback->m_probes = {pWave->m_pfnFallback};
    pFallback->m_mirrors = pWave->m_mirrors;
    Arm(pFallback);
    StartProbes(pFallback);
}

bool NetAddrProvider::GetFastestMirror(std::shared_ptr<NetAddrInfo> pInfo, MirrorProbe* pProbe) {
    if (m_pState->m_nFound.load() == 0) {
        StartSelection();
        Sleep(kWaveWait);
    }
    std::lock_guard<std::mutex> guard(m_pState->m_lock);
    if (m_pState->m_unBestTime == kNoTime)
        return false;
    if (pProbe != nullptr)
        *pProbe = m_pState->m_bestProbe;
    if (pInfo)
        *pInfo = m_pState->m_bestMirror;
    return pInfo != nullptr;
}

bool NetAddrProvider::GetFastestProbe(MirrorProbe* pProbe) const {
    std::lock_guard<std::mutex> guard(m_pState->m_lock);
    if (m_pState->m_unBestTime == kNoTime || pProbe == nullptr)
        return false;
    *pProbe = m_pState->m_bestProbe;
    return true;
}

std::vector<MirrorProbe> NetAddrProvider::GetRankedMirrors() const {
    std::lock_guard<std::mutex> guard(m_pState->m_lock);
    return m_pState->m_ranked;
}

bool NetAddrProvider::HasFastestMirror() const {
    return m_pState->m_nFound.load() != 0;
}

int NetAddrProvider::ProbesRunning() const {
    return m_pState->m_nProbesRunning.load();
}

namespace {

bool IsDigits(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string_view::npos &&
           std::stoi(std::string(text)) <= 65535;
}

// A host name (letters, digits, '-', '.', or UTF-8 of an international
// name) or a bracketed IPv6 literal, optionally followed by ":port".
bool IsHostAndPort(std::string_view host) {
    std::string_view name = host;
    if (!host.empty() && host[0] == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos || close < 3)
            return false;
        std::string_view literal = host.substr(1, close - 1);
        if (literal.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return false;
        std::string_view rest = host.substr(close + 1);
        return rest.empty() || (rest[0] == ':' && IsDigits(rest.substr(1)));
    }
    if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        if (!IsDigits(host.substr(colon + 1)))
            return false;
        name = host.substr(0, colon);
    }
    if (name.empty() || name[0] == '-' || name[0] == '.')
        return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!(u >= 0x80 || std::isalnum(u) || c == '-' || c == '.'))
            return false;
    }
    return true;
}

// No spaces, control characters or a character that ends the path part.
bool IsAddressText(std::string_view text, std::string_view forbidden) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '\\' || forbidden.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

namespace {

// A server's place under its folder: text of an address, no folder of its
// own at the front and no way up.
bool IsServerPlace(std::string_view place) {
    if (!IsAddressText(place, "#@") || place.empty() || place[0] == '/')
        return false;
    const std::string_view path = place.substr(0, place.find('?'));
    return path.find("..") == std::string_view::npos;
}

const char* Scheme(const NetAddrInfo& info) {
    if (info.m_nType == NetAddrInfo::kTypeFtp)
        return "ftp://";
    return info.m_bTls ? "https://" : "http://";
}

}  // namespace

bool NetAddrProvider::IsUsableMirror(const NetAddrInfo& info) {
    return WhyUnusable(info).empty();
}

std::string NetAddrProvider::WhyUnusable(const NetAddrInfo& info) {
    // Text that is no valid UTF-8 would reach the address changed.
    for (const std::string* text :
         {&info.m_strHost, &info.m_strPath, &info.m_strFile, &info.m_strUpload}) {
        if (ksx::WideToNarrow(ksx::NarrowToWide(*text)) != *text)
            return "host, path and file must be valid UTF-8";
    }
    if (info.m_strHost.empty())
        return "the host is missing";
    if (!IsHostAndPort(info.m_strHost))
        return "host must be a host name or a bracketed IPv6 address, with an optional :port";
    if (info.m_strPath.empty() || info.m_strPath[0] != '/')
        return "path must start with /";
    if (info.m_nType == NetAddrInfo::kTypeServer) {
        if (!IsAddressText(info.m_strPath, "#?@") || info.m_strPath.find("..") != std::string::npos)
            return "a server's path must not hold spaces, control characters, \\, ?, #, @ or ..";
        if (!IsServerPlace(info.m_strFile))
            return "a server's download must be a place under its path (no leading /, no ..)";
        if (!info.m_strUpload.empty() && !IsServerPlace(info.m_strUpload))
            return "a server's upload must be a place under its path (no leading /, no ..)";
        return std::string();
    }
    if (!IsAddressText(info.m_strPath, "#"))
        return "path must not hold spaces, control characters, \\ or #";
    if (!IsAddressText(info.m_strFile, "/?#@"))
        return "file must not hold spaces, control characters, \\ or any of / ? # @";
    return std::string();
}

std::wstring NetAddrProvider::BuildURL(const NetAddrInfo& info) {
    if (!IsUsableMirror(info))
        return std::wstring();
    return ksx::NarrowToWide(Scheme(info) + info.m_strHost + info.m_strPath + info.m_strFile);
}

std::wstring NetAddrProvider::BuildUploadURL(const NetAddrInfo& info) {
    if (info.m_nType != NetAddrInfo::kTypeServer || info.m_strUpload.empty() ||
        !IsUsableMirror(info))
        return std::wstring();
    return ksx::NarrowToWide(Scheme(info) + info.m_strHost + info.m_strPath + info.m_strUpload);
}

std::string NetAddrProvider::ProbeHostName(const std::string& strHost) {
    // "[fd00::1]:8080" and "[fd00::1]" are pinged as the literal inside.
    if (!strHost.empty() && strHost[0] == '[') {
        const std::size_t close = strHost.find(']');
        if (close != std::string::npos)
            return strHost.substr(1, close - 1);
        return strHost;
    }
    const std::size_t colon = strHost.find(':');
    // More than one colon is an IPv6 literal, not host and port.
    if (colon == std::string::npos || strHost.find(':', colon + 1) != std::string::npos) {
        return strHost;
    }
    const std::string_view port = std::string_view(strHost).substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return strHost;
    }
    return strHost.substr(0, colon);
}

void NetAddrProvider::SetProbeGuard(ProbeGuard pfnGuard) {
    g_pfnProbeGuard.store(pfnGuard);
}

bool NetAddrProvider::IsProbeAllowed(const char* host) {
    ProbeGuard pfnGuard = g_pfnProbeGuard.load();
    return pfnGuard == nullptr || pfnGuard(host);
}

std::uint16_t NetAddrProvider::CheckSum(const std::uint8_t* pBuf, int nLen) {
    std::uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < nLen; i += 2)
        sum += static_cast<std::uint32_t>(pBuf[i] | (pBuf[i + 1] << 8));
    if (i < nLen)
        sum += pBuf[i];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void NetAddrProvider::BuildEchoRequest(std::uint8_t (&request)[kEchoRequestSize],
                                       std::uint16_t usIdentifier, std::uint16_t usSequence,
                                       std::uint32_t unTimeStamp) {
    request[0] = 8;  // echo request
    request[1] = 0;
    PutLittleEndian16(request + 2, 0);
    PutLittleEndian16(request + 4, usIdentifier);
    PutLittleEndian16(request + 6, usSequence);
    PutLittleEndian16(request + 8, static_cast<std::uint16_t>(unTimeStamp));
    PutLittleEndian16(request + 10, static_cast<std::uint16_t>(unTimeStamp >> 16));
    request[12] = 0x45;
    PutLittleEndian16(request + 2, CheckSum(request, kEchoRequestSize));
}

bool NetAddrProvider::IsEchoReplyTo(const std::uint8_t* pData, int nLength, bool bHeaderIncluded,
                                    std::uint16_t usIdentifier, std::uint16_t usSequence,
                                    std::uint8_t ucReplyType) {
    int nOffset = 0;
    if (bHeaderIncluded) {
        if (nLength < 1)
            return false;
        nOffset = (pData[0] & 0x0F) * 4;
    }
    if (nLength < nOffset + 8)
        return false;
    const std::uint8_t* p = pData + nOffset;
    // The reply echoes identifier and sequence byte for byte, as sent.
    const auto usReplySequence = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
    const auto usReplyIdentifier = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
    return p[0] == ucReplyType && p[1] == 0 && usReplySequence == usSequence &&
           (!bHeaderIncluded || usReplyIdentifier == usIdentifier);
}

namespace {

// The ICMPv6 echo messages; the kernel fills in an ICMPv6 checksum.
constexpr std::uint8_t kEchoRequestV6 = 128;
constexpr std::uint8_t kEchoReplyV6 = 129;

bool SameAddress(const sock::IpAddress& a, const sock::IpAddress& b) {
    const std::size_t n = a.family == sock::kFamilyIPv6 ? 16 : 4;
    return a.family == b.family && std::memcmp(a.bytes, b.bytes, n) == 0;
}

// What a try knows of its network round trip. The datagram the probe takes
// for its answer need not be the reply: on loopback a raw socket sees the
// request itself first, and every raw socket sees the replies to other
// probes of the same host. So the round trip is the first echo reply to
// this try that came after its send, among the datagrams the probe read and
// those already queued when it took its answer.
struct RoundTrip {
    bool m_bHeaderIncluded = false;
    std::uint16_t m_usIdentifier = 0;
    std::uint16_t m_usSequence = 0;
    std::uint8_t m_ucReplyType = 0;
    long long m_nSentNs = -1;
    long long m_nUs = -1;

    void Take(const std::uint8_t* pData, int nLength, long long nArrivalNs) {
        if (m_nUs >= 0 || nArrivalNs < 0 || m_nSentNs < 0 || nArrivalNs < m_nSentNs)
            return;
        if (!NetAddrProvider::IsEchoReplyTo(pData, nLength, m_bHeaderIncluded, m_usIdentifier,
                                            m_usSequence, m_ucReplyType)) {
            return;
        }
        m_nUs = (nArrivalNs - m_nSentNs + 500) / 1000;
    }
    // Looks through what is queued without waiting for more.
    void TakeQueued(sock::Socket s, const sock::IpAddress& addr) {
        std::uint8_t buffer[kReceiveBufferSize];
        sock::IpAddress from;
        long long nArrivalNs = -1;
        while (m_nUs < 0) {
            const int n = sock::ReceiveFrom(s, buffer, sizeof buffer, &from, &nArrivalNs, false);
            if (n < 0)
                return;
            if (SameAddress(from, addr))
                Take(buffer, n, nArrivalNs);
        }
    }
};

}  // namespace

int NetAddrProvider::DoPing(std::uint32_t unAddr, long long* pnRoundTripUs) {
    return DoPingAddress(sock::IpAddressV4(unAddr), pnRoundTripUs);
}

int NetAddrProvider::DoPingAddress(const sock::IpAddress& addr, long long* pnRoundTripUs) {
    if (pnRoundTripUs != nullptr)
        *pnRoundTripUs = -1;
    const bool bIPv6 = addr.family == sock::kFamilyIPv6;
    bool bHeaderIncluded = false;
    sock::Socket s = sock::OpenIcmpSocket(addr.family, &bHeaderIncluded);
    if (s == sock::kInvalidSocket) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "NetAddrProvider::DoPingCreate Socket Error, code = %d\n",
                  sock::SocketLastError());
        return -1;
    }
    sock::SetReceiveTimeout(s, kReceiveTimeout);
    const bool bStamped = sock::EnableReceiveTimestamps(s);

    const auto usIdentifier = static_cast<std::uint16_t>(GetCurrentProcessId());
    std::uint8_t request[kEchoRequestSize] = {};
    std::uint8_t reply[kReceiveBufferSize];
    for (int nTry = 0; nTry < kTries; ++nTry) {
        const DWORD unStart = GetTickCount();
        BuildEchoRequest(request, usIdentifier, static_cast<std::uint16_t>(nTry), unStart);
        if (bIPv6)
            request[0] = kEchoRequestV6;
        RoundTrip roundTrip{bHeaderIncluded, usIdentifier, static_cast<std::uint16_t>(nTry),
                            bIPv6 ? kEchoReplyV6 : std::uint8_t{0}};
        if (bStamped)
            roundTrip.m_nSentNs = sock::SocketClockNs();
        if (sock::SendTo(s, request, sizeof request, addr) < 0) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::DoPingsendto Error, code = %d\n", sock::SocketLastError());
            sock::CloseSocket(s);
            return -1;
        }
        Sleep(kSleepBeforeReceive);

        // The time-out bounds the whole wait for this try: datagrams from
        // other hosts (a raw socket sees every ICMP datagram of the machine)
        // must not start it anew.
        const DWORD unWaitStart = GetTickCount();
        int nReceived = -1;
        int nError = 0;
        sock::IpAddress from;
        long long nArrivalNs = -1;
        do {
            const DWORD unWaited = GetTickCount() - unWaitStart;
            if (unWaited >= kReceiveTimeout) {
                nReceived = -1;
                nError = sock::kErrTimedOut;
                break;
            }
            sock::SetReceiveTimeout(s, kReceiveTimeout - unWaited);
            nReceived = sock::ReceiveFrom(s, reply, sizeof reply, &from, &nArrivalNs);
            if (nReceived < 0) {
                nError = sock::SocketLastError();
                break;
            }
            if (SameAddress(from, addr))
                roundTrip.Take(reply, nReceived, nArrivalNs);
        } while (!SameAddress(from, addr));
        if (nReceived < 0) {
            if (nError == sock::kErrTimedOut) {
                log_print(kLogLevel, __FILE__, kLogModule,
                          "NetAddrProvider::DoPingrecvfrom Error, WSAETIMEDOUT \n");
            } else {
                log_print(kLogLevel, __FILE__, kLogModule,
                          "NetAddrProvider::DoPingrecvfrom Error, code = %d\n", nError);
            }
            sock::CloseSocket(s);
            return -1;
        }

        const int nElapsed = static_cast<int>(GetTickCount() - unStart);
        // Without its IP header (a datagram socket, and every ICMPv6
        // socket) a reply is measured as if an IPv4 header led it.
        const int nLength = bHeaderIncluded ? nReceived : nReceived + kIpHeaderSize;
        if (nLength >= kMinAnswerSize) {
            if (bStamped)
                roundTrip.TakeQueued(s, addr);
            sock::CloseSocket(s);
            log_print(kLogLevel, __FILE__, kLogModule, "NetAddrProvider::DoPing nTime = %d\n",
                      nElapsed);
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::DoPing round trip = %lld us\n", roundTrip.m_nUs);
            if (pnRoundTripUs != nullptr)
                *pnRoundTripUs = roundTrip.m_nUs;
            return nElapsed;
        }
    }
    sock::CloseSocket(s);
    log_print(kLogLevel, __FILE__, kLogModule, "NetAddrProvider::DoPing Max Tries \n");
    return -1;
}

int NetAddrProvider::Ping(std::string strHost) {
    return PingRoundTrip(std::move(strHost), nullptr);
}

int NetAddrProvider::PingRoundTrip(std::string strHost, long long* pnRoundTripUs) {
    return PingFamily(std::move(strHost), AddressFamily::kIPv4, pnRoundTripUs, nullptr);
}

int NetAddrProvider::PingFamily(std::string strHost, AddressFamily family,
                                long long* pnRoundTripUs, std::string* pstrAddress) {
    if (pnRoundTripUs != nullptr)
        *pnRoundTripUs = -1;
    if (!IsProbeAllowed(strHost.c_str()))
        return -1;
    const bool bIPv6 = family == AddressFamily::kIPv6;
    std::vector<sock::IpAddress> addresses;
    int nError = 0;
    if (!sock::ResolveHostAll(strHost.c_str(), bIPv6 ? sock::kFamilyIPv6 : sock::kFamilyIPv4,
                              &addresses, &nError)) {
        if (!bIPv6) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::Ping gethostbyname Error, code = %d\n", nError);
        } else {
            // Most hosts have no IPv6 address: not worth the error's words.
            log_print(kLogLevel, __FILE__, kLogModule,
                      "NetAddrProvider::Ping no IPv6 address, host = %s, code = %d\n",
                      strHost.c_str(), nError);
        }
        return -1;
    }
    const sock::IpAddress& addr = addresses.front();
    const int nTime = DoPingAddress(addr, pnRoundTripUs);
    const std::wstring text = ksx::NarrowToWide(strHost + ":" + std::to_string(nTime));
    UsageReporter::Instance().ReportEventText(1, 1901, 1, text.c_str());
    const std::string strAddress = sock::AddressToString(addr);
    log_print(kLogLevel, __FILE__, kLogModule, "NetAddrProvider::Ping DoPing %s(%s) : 0x%x\n",
              strHost.c_str(), strAddress.c_str(), static_cast<unsigned>(nTime));
    if (pstrAddress != nullptr)
        *pstrAddress = strAddress;
    return nTime;
}
