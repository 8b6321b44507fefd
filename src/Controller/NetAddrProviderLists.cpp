// SPDX-License-Identifier: Apache-2.0
// The lists a catalogue can rank: the built-in mirrors joined with the
// installed worldwide list, and either kept to one continent.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "Controller/NetAddrProvider.h"
#include "Controller/XmlFile.h"

namespace {

// Atomic because the setters may run while a measuring thread reads the value. Each is a lone
// setting, so no lock ties the two together.
std::atomic<MirrorRegion> g_region{MirrorRegion::kAny};
std::atomic<AddressFamily> g_family{AddressFamily::kAny};

}  // namespace

std::wstring NetAddrProvider::GetWorldMirrorPath() {
    return ksx::PathBesideExecutable(L"../../share/orlspeedtest/world.xml");
}

std::vector<NetAddrInfo> NetAddrProvider::JoinMirrorLists(const std::vector<NetAddrInfo>& first,
                                                          const std::vector<NetAddrInfo>& second) {
    std::vector<NetAddrInfo> joined;
    std::set<std::string> hosts;
    for (const std::vector<NetAddrInfo>* list : {&first, &second}) {
        for (const NetAddrInfo& info : *list) {
            // insert() reports true only for a host not seen before, so the first entry wins: {a,
            // b} joined with {b, c} gives a, b, c, with b's record from the first list. Hosts
            // compare as exact strings, and a repeat within one list is dropped too.
            if (hosts.insert(info.m_strHost).second)
                joined.push_back(info);
        }
    }
    return joined;
}

NetAddrProvider::MirrorList NetAddrProvider::DefaultMirrors() {
    // Built once, on the first call, even if several threads arrive together. Later calls return
    // the same pointer, which EffectiveList needs for its key.
    static const MirrorList list = [] {
        const std::wstring strWorld = GetWorldMirrorPath();
        const std::vector<NetAddrInfo> world =
            strWorld.empty() ? std::vector<NetAddrInfo>() : *GetMirrorFile(strWorld);
        return std::make_shared<const std::vector<NetAddrInfo>>(
            JoinMirrorLists(BuiltInMirrors(), world));
    }();
    return list;
}

std::vector<NetAddrInfo> NetAddrProvider::MirrorsInRegion(const std::vector<NetAddrInfo>& mirrors,
                                                          MirrorRegion region) {
    if (region == MirrorRegion::kAny)
        return mirrors;
    std::vector<NetAddrInfo> kept;
    for (const NetAddrInfo& info : mirrors) {
        if (CountryRegion(info.m_strCountry) == region)
            kept.push_back(info);
    }
    return kept;
}

void NetAddrProvider::SetRegion(MirrorRegion region) {
    g_region.store(region);
}

MirrorRegion NetAddrProvider::GetRegion() {
    return g_region.load();
}

void NetAddrProvider::SetAddressFamily(AddressFamily family) {
    g_family.store(family);
}

AddressFamily NetAddrProvider::GetAddressFamily() {
    return g_family.load();
}

NetAddrProvider::MirrorList NetAddrProvider::EffectiveList(const MirrorList& pFileList,
                                                           bool bBuiltInWhenEmpty) {
    MirrorList pList = pFileList;
    if (pList->empty() && bBuiltInWhenEmpty)
        pList = DefaultMirrors();
    // Read once, so that the key and the filter below agree even if SetRegion runs meanwhile.
    const MirrorRegion region = GetRegion();
    if (region == MirrorRegion::kAny)
        return pList;
    // One filtered copy per list and region, so that the catalogues of a
    // measurement share one list, and so their probe waves.
    static std::mutex lock;
    // Keyed by the source list's address, not its contents, so a key is good only while that list
    // lives. Entries stay for the life of the process.
    static std::map<std::pair<const void*, MirrorRegion>, MirrorList> filtered;
    std::lock_guard<std::mutex> guard(lock);
    // A new key starts as a null pointer and is filled under the lock, so concurrent callers get
    // one list. A region without mirrors stores an empty list, not null, and is not filtered
    // again.
    MirrorList& pKept = filtered[{pList.get(), region}];
    if (!pKept)
        pKept = std::make_shared<const std::vector<NetAddrInfo>>(MirrorsInRegion(*pList, region));
    return pKept;
}
