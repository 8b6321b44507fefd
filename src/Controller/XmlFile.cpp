// SPDX-License-Identifier: Apache-2.0
#include "Controller/XmlFile.h"

#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <system_error>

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
    if (strPath.empty())
        return false;
    const std::filesystem::path path(WideToNarrow(strPath));
    std::error_code error;
    // A folder or a device under the file's name is no settings file; reading
    // a FIFO would wait for a writer forever.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > nMaxBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank meanwhile is parsed as far as it was read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseXmlText(doc, text);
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
