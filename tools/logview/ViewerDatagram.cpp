// SPDX-License-Identifier: Apache-2.0
#include "ViewerDatagram.h"

#include <cstdio>

#include "ksxbase/Utf8.h"

namespace ksxlogview {
namespace {

void AppendEscape(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", value & 0xFFu);
    out += text;
}

}  // namespace

bool ShowDatagramOf(long senderUid, unsigned viewerUid, bool anyUser) {
    if (anyUser)
        return true;
    return senderUid == 0 || (senderUid >= 0 && static_cast<unsigned long>(senderUid) == viewerUid);
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char first = bytes[at];
        if (first < 0x80) {
            if (first == '\\') {
                out += "\\\\";
            } else if ((first < 0x20 && first != '\t') || first == 0x7F) {
                AppendEscape(out, first);
            } else {
                out += static_cast<char>(first);
            }
            ++at;
            continue;
        }
        std::size_t used = 0;
        const char32_t c = ksx::DecodeUtf8(bytes + at, text.size() - at, &used);
        if (used == 0)
            used = 1;
        // A bad sequence decodes to U+FFFD; a real U+FFFD is three bytes
        // "\xef\xbf\xbd" and passes.
        const bool invalid = c == ksx::kReplacementChar &&
                             !(used == 3 && text.substr(at, 3) == "\xef\xbf\xbd");
        if (invalid) {
            for (std::size_t i = 0; i < used; ++i)
                AppendEscape(out, bytes[at + i]);
        } else if (c >= 0x80 && c < 0xA0) {
            AppendEscape(out, static_cast<unsigned>(c));
        } else {
            out.append(text.substr(at, used));
        }
        at += used;
    }
    return out;
}

std::string DatagramLine(const char* data, std::size_t size) {
    std::string_view text(data, size);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return EscapeControls(text);
}

}  // namespace ksxlogview
