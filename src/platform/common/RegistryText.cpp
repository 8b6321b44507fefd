// SPDX-License-Identifier: Apache-2.0
#include "platform/RegistryText.h"

#include <cstdint>

#include "platform/Registry.h"
#include "platform/TextConv.h"

namespace ksx {
namespace {

// Turns text with one name=value per line into a list of typed values, and looks values up in it.
// ParseRegistryText cuts the text into lines, trims and splits each one, and lets ParseValue
// choose between text and a 32-bit number. Building the list and searching it with
// FindRegistryValue both compare names through SameName, so they agree on which names are the
// same.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Letters give 10 to 15 whatever the base, so ParseNumber has to reject them in a decimal number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decimal or 0x-hex within 32 bits; anything else is no number.
bool ParseNumber(std::string_view s, DWORD* out) {
    unsigned base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails at the 'x', so ParseValue
    // keeps it as text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    std::uint64_t value = 0;
    for (char c : s) {
        int digit = HexDigit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return false;
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit, so the next multiplication cannot wrap 64 bits: 4294967295
        // passes, 4294967296 becomes text.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

wchar_t FoldAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

RegistryValue ParseValue(std::wstring name, std::string_view raw) {
    RegistryValue value;
    value.name = std::move(name);
    // Quotes force text: a quoted 12 is REG_SZ, a bare 12 REG_DWORD. The size check keeps a lone
    // quote from counting as both ends.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        value.type = REG_SZ;
        value.text = NarrowToWide(raw.substr(1, raw.size() - 2));
    } else if (ParseNumber(raw, &value.number)) {
        value.type = REG_DWORD;
    } else {
        value.type = REG_SZ;
        value.text = NarrowToWide(raw);
    }
    return value;
}

}  // namespace

std::vector<RegistryValue> ParseRegistryText(std::string_view text) {
    std::vector<RegistryValue> values;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Section headers are skipped too, so equal names under different headers are one value.
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[')
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view name = Trim(line.substr(0, eq));
        if (name.empty())
            continue;
        RegistryValue value = ParseValue(NarrowToWide(name), Trim(line.substr(eq + 1)));
        bool replaced = false;
        // A repeated name overwrites the earlier entry in its place: Port=1 followed by PORT=0x10
        // leaves one value, PORT, 16.
        for (RegistryValue& old : values) {
            if (SameName(old.name, value.name)) {
                old = std::move(value);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            values.push_back(std::move(value));
    }
    return values;
}

// The result points into values, so it lasts only until that vector is changed or destroyed.
const RegistryValue* FindRegistryValue(const std::vector<RegistryValue>& values,
                                       std::wstring_view name) {
    for (const RegistryValue& value : values) {
        if (SameName(value.name, name))
            return &value;
    }
    return nullptr;
}

}  // namespace ksx
