// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/KSXConfigModelBasic.h"

namespace KSXLogicMisc {

CKSXConfigModelBasic::CKSXConfigModelBasic(int configNumber, const wchar_t* folder)
    : m_nConfigNumber(configNumber), m_pszFolder(folder) {}

CKSXConfigModelBasic::~CKSXConfigModelBasic() = default;

void CKSXConfigModelBasic::AddItem(const wchar_t* key, void* target, int size) {
    m_listItems.push_back(ConfigModelItem{key, target, size, 0});
}

int CKSXConfigModelBasic::Load() {
    if (!m_bLoaded) {
        m_pConfig = IntrusivePtr<KSXConfig::CKSXConfig>(new KSXConfig::CKSXConfig);
        if (m_pConfig->Init(m_nConfigNumber, m_pszFolder, 1) == 0)
            return -2;
        m_bLoaded = 1;
    }
    // Each load registers afresh, so that a second load reads every item
    // once and counts its failures once.
    m_listItems.clear();
    if (RegisterItems() == 0)
        return -1;
    int nFailed = 0;
    for (ConfigModelItem& item : m_listItems) {
        if (m_pConfig->GetItem(item.pszKey, item.pTarget, item.nSize, &item.nRead) == 0) {
            ++nFailed;
        }
    }
    return nFailed;
}

}  // namespace KSXLogicMisc
