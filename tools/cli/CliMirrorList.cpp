// SPDX-License-Identifier: Apache-2.0
#include "CliMirrorList.h"

#include "CliOptions.h"
#include "Controller/NetAddrProvider.h"
#include "platform/TextConv.h"

namespace ksxcli {

int ListMirrors(const std::wstring& strMirrorFile, std::vector<MirrorProbe>* pProbes,
                std::string* pError) {
    pProbes->clear();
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
    *pProbes = ProbeMirrors(kept);
    if (pProbes->empty()) {
        *pError = ksx::WideToNarrow(strPath) + ": no usable mirror in this file";
        return kExitNoMirror;
    }
    for (const MirrorProbe& probe : *pProbes) {
        if (probe.m_method != MirrorProbe::Method::kNone)
            return kExitOk;
    }
    *pError = "no mirror answered the probe";
    return kExitNoMirror;
}

}  // namespace ksxcli
