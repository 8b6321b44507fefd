// SPDX-License-Identifier: Apache-2.0
#include "Controller/MirrorRegion.h"

#include <array>
#include <cctype>
#include <utility>

namespace {

// The ISO 3166-1 alpha-2 codes of each continent, as the United Nations'
// geographic regions group them (the Americas split at Panama; Caribbean
// and Central America counted with North America; Russia and Türkiye with
// Europe, where most of their people live; Antarctica with none).
constexpr std::pair<MirrorRegion, std::string_view> kCountries[] = {
    {MirrorRegion::kAfrica,
     "AO BF BI BJ BW CD CF CG CI CM CV DJ DZ EG EH ER ET GA GH GM GN GQ GW KE KM LR LS LY MA MG ML "
     "MR MU MW MZ NA NE NG RE RW SC SD SH SL SN SO SS ST SZ TD TG TN TZ UG YT ZA ZM ZW"},
    {MirrorRegion::kAsia,
     "AE AF AM AZ BD BH BN BT CN CY GE HK ID IL IN IO IQ IR JO JP KG KH KP KR KW KZ LA LB LK MM MN "
     "MO MV MY NP OM PH PK PS QA SA SG SY TH TJ TL TM TW UZ VN YE"},
    {MirrorRegion::kEurope,
     "AD AL AT AX BA BE BG BY CH CZ DE DK EE ES FI FO FR GB GG GI GR HR HU IE IM IS IT JE LI LT LU "
     "LV MC MD ME MK MT NL NO PL PT RO RS RU SE SI SJ SK SM TR UA VA XK"},
    {MirrorRegion::kNorthAmerica,
     "AG AI AW BB BL BM BQ BS BZ CA CR CU CW DM DO GD GL GP GT HN HT JM KN KY LC MF MQ MS MX NI PA "
     "PM PR SV SX TC TT US VC VG VI"},
    {MirrorRegion::kSouthAmerica, "AR BO BR CL CO EC FK GF GY PE PY SR UY VE"},
    {MirrorRegion::kOceania,
     "AS AU CK FJ FM GU KI MH MP NC NF NR NU NZ PF PG PN PW SB TK TO TV UM VU WF WS"},
};

// Serves both directions, region to name and name to region, and its order is the order
// MirrorRegionNames prints. Names must stay lower case with '-', because ParseMirrorRegion folds
// only its input before comparing.
constexpr std::array<std::pair<MirrorRegion, const char*>, 7> kNames = {{
    {MirrorRegion::kAny, "any"},
    {MirrorRegion::kAfrica, "africa"},
    {MirrorRegion::kAsia, "asia"},
    {MirrorRegion::kEurope, "europe"},
    {MirrorRegion::kNorthAmerica, "north-america"},
    {MirrorRegion::kSouthAmerica, "south-america"},
    {MirrorRegion::kOceania, "oceania"},
}};

}  // namespace

MirrorRegion CountryRegion(std::string_view strCountry) {
    // Keeps the two index reads below in bounds; "USA" or an empty string ends here.
    if (strCountry.size() != 2)
        return MirrorRegion::kAny;
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, which a plain char above 0x7F can be.
    char code[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(strCountry[0]))),
                    static_cast<char>(std::toupper(static_cast<unsigned char>(strCountry[1]))), 0};
    for (const auto& [region, codes] : kCountries) {
        // Each code takes two letters and a space, hence the step of 3. The last has no space
        // after it: in "AR BO" (size 5) BO starts at 3, and 3 + 2 <= 5 still admits it. A literal
        // continued on another line needs its trailing space, or every later code shifts out of
        // step.
        for (std::size_t at = 0; at + 2 <= codes.size(); at += 3) {
            if (codes[at] == code[0] && codes[at + 1] == code[1])
                return region;
        }
    }
    return MirrorRegion::kAny;
}

const char* MirrorRegionName(MirrorRegion region) {
    for (const auto& [r, name] : kNames) {
        if (r == region)
            return name;
    }
    // Reached only by a value that has no row in kNames.
    return "any";
}

bool ParseMirrorRegion(std::string_view strName, MirrorRegion* pRegion) {
    std::string folded;
    for (char c : strName) {
        // "North_America" becomes "north-america" and matches.
        folded += c == '_' || c == ' ' ? '-'
                                       : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& [region, name] : kNames) {
        if (folded == name) {
            *pRegion = region;
            return true;
        }
    }
    return false;
}

std::string MirrorRegionNames() {
    std::string out;
    // The separator is empty only before the first name, giving "any, africa, asia" and so on.
    for (const auto& [region, name] : kNames)
        out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}
