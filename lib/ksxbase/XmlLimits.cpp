// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/XmlLimits.h"

namespace ksx {

namespace {

// The position after the first end past at, or the text's end.
std::size_t After(std::string_view xml, std::size_t at, std::string_view end) {
    std::size_t found = xml.find(end, at);
    return found == std::string_view::npos ? xml.size() : found + end.size();
}

}  // namespace

bool XmlAttributesWithin(std::string_view xml, std::size_t nMax) {
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        std::string_view rest = xml.substr(at);
        if (rest.substr(0, 4) == "<!--") {
            at = After(xml, at + 4, "-->");
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            at = After(xml, at + 9, "]]>");
            continue;
        }
        if (rest.substr(0, 2) == "<?") {
            at = After(xml, at + 2, "?>");
            continue;
        }
        // A start tag (or an end tag or declaration, which count nothing).
        std::size_t nAttributes = 0;
        char quote = 0;
        for (++at; at < xml.size(); ++at) {
            char c = xml[at];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (++nAttributes > nMax)
                    return false;
            } else if (c == '>') {
                break;
            }
        }
    }
    return true;
}

}  // namespace ksx
