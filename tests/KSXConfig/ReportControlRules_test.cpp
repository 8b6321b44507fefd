// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/ReportControlRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KSXConfig::ReportControlRules;

// One rules object takes the texts in order, so each is merged into the result of those before it.
std::string Merge(const std::vector<std::string>& texts) {
    ReportControlRules rules;
    for (const std::string& text : texts)
        rules.Apply(text);
    return rules.Serialize();
}

struct MergeCase {
    const char* name;
    std::vector<std::string> texts;
    std::string expected;
};

TEST(ReportControlRules, AppliedTextsSerialiseToTheMergedRules) {
    // What is off is written first, then what is on, each by ascending number and with a comma
    // after every item. In "9:+1;12:-5,-2;3:-*;3:+8;" the +8 stays because 3 is all off, while
    // 9:+1 vanishes because nothing is off for 9.
    const std::vector<MergeCase> cases = {
        {"all off, then two back on", {"7:-*;", "7:+3,+5;"}, "7:-*,;7:+3,+5,;"},
        {"all back on empties the number", {"7:-*,;7:+3,+5,;", "7:+*;"}, ""},
        {"one back on without all off", {"7:-3,-4;", "7:+3;"}, "7:-4,;"},
        {"entry without colon keeps the rules", {"7:-3,-4;", "garbage"}, "7:-3,-4,;"},
        {"disabled map first, numbers ascending", {"9:+1;12:-5,-2;3:-*;3:+8;"},
         "3:-*,;12:-2,-5,;3:+8,;"},
        {"all off replaces single items", {"4:-1,-2;", "4:-*;"}, "4:-*,;"},
        {"switching off removes it from the enabled set", {"4:-*;4:+6,+7;", "4:-6;"},
         "4:-*,-6,;4:+7,;"},
        {"empty text clears everything", {"4:-1;", ""}, ""},
        // Stored texts end every item with ",": the empty rest is no item,
        // where it used to add a rule "+0".
        {"stored text merged again adds no +0", {"7:-*,;", "7:+4;"}, "7:-*,;7:+4,;"},
        {"re-applying a serialised text changes nothing", {"7:-*,;7:+3,+5,;"},
         "7:-*,;7:+3,+5,;"},
        {"numbers out of range and stray characters are skipped",
         {"99999999999:-1;5:-99999999999,-x,-7,;6x:-1;"}, "5:-7,;"},
        {"negative item values are no items", {"5:--3,-2;"}, "5:-2,;"},
        {"lone signs are no items", {"5:-,+,-3;"}, "5:-3,;"},
    };
    for (const MergeCase& c : cases)
        EXPECT_EQ(Merge(c.texts), c.expected) << c.name;
}

TEST(ReportControlRules, SerialisedRulesReadBackToTheSameRules) {
    ReportControlRules rules;
    // Covers all off with exceptions, single items, a two-digit number and the item 0, which must
    // survive as a real item.
    rules.Apply("1:-*;1:+2,+3;2:-4,-5;10:-0;");
    std::string text = rules.Serialize();
    ReportControlRules again;
    again.Apply(text);
    // Both maps are compared besides the text, since equal texts alone would not show a rule that
    // Serialize leaves out.
    EXPECT_EQ(again.Disabled(), rules.Disabled());
    EXPECT_EQ(again.Enabled(), rules.Enabled());
    EXPECT_EQ(again.Serialize(), text);
}

}  // namespace
