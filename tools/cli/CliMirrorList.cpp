// SPDX-License-Identifier: Apache-2.0
#include "CliMirrorList.h"

#include <thread>

#include "CliOptions.h"
#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"

namespace ksxcli {

namespace {

// The echo says nothing of the port a download needs: a connect to it
// does, for every mirror at once.
void CheckPorts(std::vector<ListedMirror>& mirrors) {
    std::vector<std::thread> checks;
    // Each thread writes through a reference to its own element, so no lock is needed, but the
    // vector must not grow or shrink before the joins.
    for (ListedMirror& listed : mirrors) {
        if (!listed.m_strRefused.empty())
            continue;
        if (listed.m_probe.m_method == MirrorProbe::Method::kTcpConnect) {
            listed.m_port = ListedMirror::Port::kOpen;
            continue;
        }
        checks.emplace_back([&listed] {
            const bool bOpen = ProbeMirrorByConnect(listed.m_probe.m_mirror).m_method ==
                               MirrorProbe::Method::kTcpConnect;
            listed.m_port = bOpen ? ListedMirror::Port::kOpen : ListedMirror::Port::kClosed;
        });
    }
    // A std::thread destroyed while still joinable ends the program, so each one is joined before
    // the vector goes.
    for (std::thread& check : checks)
        check.join();
}

}  // namespace

// Narrows the file's mirrors to the chosen region, probes those, pairs the answers with their
// mirrors and then checks the ports. The region is read from NetAddrProvider, so it must be set
// before the call.
int ListMirrors(const std::wstring& strMirrorFile, std::vector<ListedMirror>* pMirrors,
                std::string* pError) {
    pMirrors->clear();
    const std::wstring strPath =
        strMirrorFile.empty() ? NetAddrProvider::GetMirrorXmlPath() : strMirrorFile;
    const NetAddrProvider::MirrorList pList =
        strPath.empty() ? nullptr : NetAddrProvider::GetMirrorFile(strPath);
    if (pList == nullptr || pList->empty()) {
        *pError = (strPath.empty() ? std::string("mirror.xml") : ksx::WideToNarrow(strPath)) +
                  ": no mirror in this file (missing, unreadable or empty)";
        return kExitNoMirror;
    }
    const std::vector<NetAddrInfo> kept =
        NetAddrProvider::MirrorsInRegion(*pList, NetAddrProvider::GetRegion());
    if (kept.empty()) {
        *pError = ksx::WideToNarrow(strPath) + ": no mirror in this file stands in the region " +
                  MirrorRegionName(NetAddrProvider::GetRegion());
        return kExitNoMirror;
    }
    // The probes come back in the list's order, refused mirrors left out.
    const std::vector<MirrorProbe> probes = ProbeMirrors(kept);
    // Advances only past mirrors that are not refused: with A, a refused B and C, A takes probe 0
    // and C takes probe 1. WhyUnusable must therefore refuse the same mirrors that ProbeMirrors
    // leaves out.
    std::size_t nProbe = 0;
    for (const NetAddrInfo& mirror : kept) {
        ListedMirror listed;
        listed.m_probe.m_mirror = mirror;
        listed.m_strRefused = NetAddrProvider::WhyUnusable(mirror);
        if (listed.m_strRefused.empty() && nProbe < probes.size())
            listed.m_probe = probes[nProbe++];
        pMirrors->push_back(std::move(listed));
    }
    // *pMirrors is already filled here, so the caller can still show why each mirror was refused.
    if (probes.empty()) {
        *pError = ksx::WideToNarrow(strPath) + ": no usable mirror in this file";
        return kExitNoMirror;
    }
    CheckPorts(*pMirrors);
    // The status rests on the probes alone; a closed download port does not change it.
    for (const MirrorProbe& probe : probes) {
        if (probe.m_method != MirrorProbe::Method::kNone)
            return kExitOk;
    }
    *pError = "no mirror answered the probe";
    return kExitNoMirror;
}

}  // namespace ksxcli
