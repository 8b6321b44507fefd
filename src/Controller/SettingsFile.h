// SPDX-License-Identifier: Apache-2.0
// The settings file config.xml beside the executable: the share wordings and
// the picture address of each result level. Read once when constructed,
// never written. A missing or malformed file, an unknown element or a missing
// attribute simply leaves values empty; nothing is logged.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
}

// The hosts the share and feedback addresses are built on, attributes of the
// element HOSTS: the four share services, the product's web site (named in
// the QZone address) and the product's forum (named in the Yurra address and
// home of the feedback page).
enum class ServiceHost { Weibo, TencentWeibo, QZone, Yurra, Site, Forum };
inline constexpr int kServiceHostCount = 6;

class CSettingsFile {
public:
    // Arguments the sharing code hands each wording, all wide strings: speed,
    // bandwidth and page address for fast results; speed, bandwidth,
    // spokesperson and page address for the others.
    static constexpr int kFastWordingFields = 3;
    static constexpr int kNormalWordingFields = 4;

    // Reads config.xml beside the executable.
    CSettingsFile();
    // Reads the given file.
    explicit CSettingsFile(const std::wstring& strPath);
    // Reads settings from XML text.
    static CSettingsFile FromXmlText(std::string_view xml);

    std::wstring GetFastWording() const { return m_strFastWording; }
    std::wstring GetNormalWording() const { return m_strNormalWording; }
    std::wstring GetWordingUrl() const { return m_strWordingUrl; }
    // The picture address of a level, widened; empty when the file has none.
    std::wstring GetUrlById(int nId) const;
    // A host name, with a port if it has one; empty when the file names none
    // or names something else than a host.
    std::wstring GetHost(ServiceHost host) const;

    static std::wstring GetConfigXmlPath();
    // Whether a wording may be used as a format with nFields wide-string
    // arguments: its only conversions are "%s" (at most nFields of them) and
    // "%%". Anything else would read arguments that are not there.
    static bool IsUsableWording(std::wstring_view strWording, int nFields);
    // Whether text is a host name (letters, digits, '-' and '.', not
    // starting with '-' or '.') with an optional ":port". A host is put into
    // addresses as it stands, so anything that could end it early (a '/',
    // '?', '#', '@', a space) is refused.
    static bool IsUsableHost(std::string_view strHost);

private:
    struct FromText {};
    explicit CSettingsFile(FromText) {}
    void Read(const tinyxml2::XMLDocument& doc);

    std::map<int, std::string> m_mapUrl;
    std::wstring m_strFastWording;
    std::wstring m_strNormalWording;
    std::wstring m_strWordingUrl;
    std::wstring m_strHosts[kServiceHostCount];
};
