// SPDX-License-Identifier: Apache-2.0
// A model of one configuration: it registers (key, field, size) items, and
// loading reads each key straight into its field. A key that is missing,
// unreadable or longer than its field leaves the field as it was; a shorter
// value replaces only the field's leading bytes.
#pragma once

#include <vector>

#include "KSXConfig/EnableIntrusive.h"
#include "KSXConfig/KSXConfig.h"

namespace KSXLogicMisc {

struct ConfigModelItem {
    const wchar_t* pszKey;  // not owned
    void* pTarget;
    int nSize;
    int nRead;  // filled by loading
};

class CKSXConfigModelBasic {
public:
    // Appends the model's items (AddItem); non-zero on success.
    virtual int RegisterItems() = 0;
    virtual ~CKSXConfigModelBasic();

    // Reads every item: the number of items whose reading failed, -1 when
    // RegisterItems failed, -2 when the client could not be initialised.
    int Load();

    const std::vector<ConfigModelItem>& Items() const { return m_listItems; }

protected:
    // folder null: the store's default folder.
    CKSXConfigModelBasic(int configNumber, const wchar_t* folder);
    void AddItem(const wchar_t* key, void* target, int size);

private:
    std::vector<ConfigModelItem> m_listItems;
    int m_nConfigNumber;
    const wchar_t* m_pszFolder;
    int m_bLoaded = 0;
    IntrusivePtr<KSXConfig::CKSXConfig> m_pConfig;
};

}  // namespace KSXLogicMisc
