// SPDX-License-Identifier: Apache-2.0
#include "Controller/XmlFile.h"

#include <tinyxml2.h>


#include "ksxbase/RegularFile.h"
#include "ksxbase/XmlLimits.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"

namespace ksx {

bool ParseXmlText(tinyxml2::XMLDocument& doc, std::string_view xml) {
    if (xml.empty() || !XmlAttributesWithin(xml))
        return false;
    return doc.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
}

bool LoadXmlFile(tinyxml2::XMLDocument& doc, const std::wstring& strPath, std::size_t nMaxBytes) {
    std::string text;
    return ReadSmallFile(strPath, &text, nMaxBytes) && ParseXmlText(doc, text);
}

bool ReadSmallFile(const std::wstring& strPath, std::string* pText, std::size_t nMaxBytes) {
    if (strPath.empty())
        return false;
    // A folder, a device, a link or a FIFO under the file's name is no
    // settings file; reading a FIFO would wait for a writer forever.
    std::string text;
    if (!ksx::ReadRegularFile(WideToNarrow(strPath), text, nMaxBytes))
        return false;
    *pText = std::move(text);
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::wstring PathBesideExecutable(const wchar_t* name) {
    std::wstring dir = GetExecutableDir();
    if (dir.empty())
        return std::wstring();
    return dir + name;
}

}  // namespace ksx
