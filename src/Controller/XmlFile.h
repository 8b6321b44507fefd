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
// malformed or truncated text, no element at all, and nesting deeper than the
// parser's limit all fail.
bool ParseXmlText(tinyxml2::XMLDocument& doc, std::string_view xml);
// Reads a regular file and parses it. A missing path, a folder or device, or
// a file that cannot be read fails.
bool LoadXmlFile(tinyxml2::XMLDocument& doc, const std::wstring& strPath);

// ASCII comparison without regard to case: element and attribute names and
// the "ftp" type are matched this way whatever the locale.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The folder of the running executable + name, or empty when the
// executable's folder is unknown (then there is no file to read).
std::wstring PathBesideExecutable(const wchar_t* name);

}  // namespace ksx
