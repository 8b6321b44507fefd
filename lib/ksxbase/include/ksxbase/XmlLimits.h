// SPDX-License-Identifier: Apache-2.0
// Limits on the hand-written XML files the programs read (mirror list,
// settings, layouts), checked before the text reaches the XML parser: the
// parser looks for duplicate attributes by comparing every pair, so one
// element with hundreds of thousands of attributes keeps it busy for minutes.
#pragma once

#include <cstddef>
#include <string_view>

namespace ksx {

// mirror.xml and config.xml.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;
// A skin layout.
inline constexpr std::size_t kMaxLayoutBytes = 4 << 20;
// No element of any of them needs more.
inline constexpr std::size_t kMaxXmlAttributes = 256;

// False when some element of xml has more than nMax attributes (counted as
// the '=' signs of a start tag outside quoted values; comments, CDATA and
// processing instructions are skipped). Linear in the text.
bool XmlAttributesWithin(std::string_view xml, std::size_t nMax = kMaxXmlAttributes);

}  // namespace ksx
