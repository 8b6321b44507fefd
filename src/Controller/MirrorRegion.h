// SPDX-License-Identifier: Apache-2.0
// The continent a mirror stands on, from the ISO 3166 code of its country:
// what --region restricts the ranking to, so that a user can keep the
// measurement on their own continent.
#pragma once

#include <string>
#include <string_view>

enum class MirrorRegion {
    kAny,
    kAfrica,
    kAsia,
    kEurope,
    kNorthAmerica,
    kSouthAmerica,
    kOceania,
};

// The continent of an ISO 3166 alpha-2 code (either case); kAny for a code
// that is empty or unknown.
MirrorRegion CountryRegion(std::string_view strCountry);

// "africa", "asia", "europe", "north-america", "south-america", "oceania";
// "any" for kAny.
const char* MirrorRegionName(MirrorRegion region);

// The name of a region as MirrorRegionName spells it (either case, '_' or
// ' ' for '-'); false for any other text.
bool ParseMirrorRegion(std::string_view strName, MirrorRegion* pRegion);

// Every region name, comma-separated, for messages and the help text.
std::string MirrorRegionNames();
