// SPDX-License-Identifier: Apache-2.0
// Reading the small XML files that lie beside the executable (mirror.xml,
// config.xml). Both are optional and written by hand, so every way a file can
// be wrong ends in "no document" and the caller's fallback.
#pragma once

#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
}

namespace ksx {

// Parses xml into doc. A UTF-8 byte order mark is skipped; other encodings,
// malformed or truncated text, no element at all, nesting deeper than the
// parser's limit and an element with more than ksx::kMaxXmlAttributes
// attributes all fail.
bool ParseXmlText(tinyxml2::XMLDocument& doc, std::string_view xml);
// Reads a regular file of at most nMaxBytes and parses it. A missing path, a
// folder or device, a larger file or a file that cannot be read fails.
bool LoadXmlFile(tinyxml2::XMLDocument& doc, const std::wstring& strPath,
                 std::size_t nMaxBytes = std::size_t{1} << 20);  // ksx::kMaxSettingsFileBytes

// The text of a regular file of at most nMaxBytes; false for a missing
// path, a folder or device, a larger file or one that cannot be read.
bool ReadSmallFile(const std::wstring& strPath, std::string* pText,
                   std::size_t nMaxBytes = std::size_t{1} << 20);

// ASCII comparison without regard to case: element and attribute names and
// the "ftp" type are matched this way whatever the locale.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The folder of the running executable + name, or empty when the
// executable's folder is unknown (then there is no file to read).
std::wstring PathBesideExecutable(const wchar_t* name);

}  // namespace ksx
