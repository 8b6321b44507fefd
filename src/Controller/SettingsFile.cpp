// SPDX-License-Identifier: Apache-2.0
#include "Controller/SettingsFile.h"

#include <tinyxml2.h>

#include <climits>
#include <cstdlib>

#include "Controller/XmlFile.h"
#include "platform/TextConv.h"

namespace {

// atoi, without its undefined behaviour: leading blanks and a sign are
// accepted, letters give 0, and values out of range are clamped.
int ReadId(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A wording that could not be formatted safely is left out, as if the file
// had not set it.
void SetWording(std::wstring& strMember, const char* value, int nFields) {
    std::wstring strWording = ksx::NarrowToWide(value);
    if (CSettingsFile::IsUsableWording(strWording, nFields))
        strMember = std::move(strWording);
}

// Attribute names of HOSTS, in the order of ServiceHost.
constexpr const char* kHostAttributes[kServiceHostCount] = {
    "weibo", "tencentweibo", "qzone", "yurra", "site", "forum",
};

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.';
}

}  // namespace

CSettingsFile::CSettingsFile() : CSettingsFile(GetConfigXmlPath()) {}

CSettingsFile::CSettingsFile(const std::wstring& strPath) {
    tinyxml2::XMLDocument doc;
    if (ksx::LoadXmlFile(doc, strPath))
        Read(doc);
}

CSettingsFile CSettingsFile::FromXmlText(std::string_view xml) {
    CSettingsFile settings{FromText{}};
    tinyxml2::XMLDocument doc;
    if (ksx::ParseXmlText(doc, xml))
        settings.Read(doc);
    return settings;
}

std::wstring CSettingsFile::GetConfigXmlPath() {
    return ksx::PathBesideExecutable(L"config.xml");
}

void CSettingsFile::Read(const tinyxml2::XMLDocument& doc) {
    for (const tinyxml2::XMLElement* element = doc.FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        const char* elementName = element->Name();
        if (ksx::EqualsNoCase(elementName, "WORDING")) {
            for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr != nullptr;
                 attr = attr->Next()) {
                const char* name = attr->Name();
                if (ksx::EqualsNoCase(name, "fast")) {
                    SetWording(m_strFastWording, attr->Value(), kFastWordingFields);
                } else if (ksx::EqualsNoCase(name, "normal")) {
                    SetWording(m_strNormalWording, attr->Value(), kNormalWordingFields);
                } else if (ksx::EqualsNoCase(name, "url")) {
                    m_strWordingUrl = ksx::NarrowToWide(attr->Value());
                }
            }
        } else if (ksx::EqualsNoCase(elementName, "HOSTS")) {
            for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr != nullptr;
                 attr = attr->Next()) {
                for (int i = 0; i < kServiceHostCount; ++i) {
                    if (ksx::EqualsNoCase(attr->Name(), kHostAttributes[i]) &&
                        IsUsableHost(attr->Value()))
                        m_strHosts[i] = ksx::NarrowToWide(attr->Value());
                }
            }
        } else if (ksx::EqualsNoCase(elementName, "URL")) {
            bool bHasId = false;
            int nId = 0;
            std::string strValue;
            for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr != nullptr;
                 attr = attr->Next()) {
                const char* name = attr->Name();
                if (ksx::EqualsNoCase(name, "id")) {
                    bHasId = true;
                    nId = ReadId(attr->Value());
                } else if (ksx::EqualsNoCase(name, "value")) {
                    strValue = attr->Value();
                }
            }
            // Without an id the address belongs to no level.
            if (bHasId)
                m_mapUrl.emplace(nId, std::move(strValue));
        }
    }
}

std::wstring CSettingsFile::GetUrlById(int nId) const {
    auto it = m_mapUrl.find(nId);
    if (it == m_mapUrl.end())
        return std::wstring();
    return ksx::NarrowToWide(it->second);
}

std::wstring CSettingsFile::GetHost(ServiceHost host) const {
    const int i = static_cast<int>(host);
    if (i < 0 || i >= kServiceHostCount)
        return std::wstring();
    return m_strHosts[i];
}

bool CSettingsFile::IsUsableHost(std::string_view strHost) {
    const std::size_t nColon = strHost.find(':');
    const std::string_view name = strHost.substr(0, nColon);
    if (name.empty() || name.front() == '-' || name.front() == '.')
        return false;
    for (char c : name) {
        if (!IsHostChar(c))
            return false;
    }
    if (nColon == std::string_view::npos)
        return true;
    const std::string_view port = strHost.substr(nColon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool CSettingsFile::IsUsableWording(std::wstring_view strWording, int nFields) {
    int nUsed = 0;
    for (std::size_t i = 0; i < strWording.size(); ++i) {
        if (strWording[i] != L'%')
            continue;
        if (i + 1 == strWording.size())
            return false;
        const wchar_t next = strWording[++i];
        if (next == L'%')
            continue;
        if (next != L's' || ++nUsed > nFields)
            return false;
    }
    return true;
}
