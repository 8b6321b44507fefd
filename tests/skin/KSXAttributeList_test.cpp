// SPDX-License-Identifier: Apache-2.0
#include "skin/KSXAttributeList.h"

#include <gtest/gtest.h>

namespace KSXSkin {
namespace {

TEST(AttributeList, ParsesQuotedPairs) {
    struct Case {
        const wchar_t* text;
        AttributeList expected;
    };
    const Case cases[] = {
        {L"padding='0,5,0,0' ", {{L"padding", L"0,5,0,0"}}},
        {L"width='15' height='25' padding='3,0,0,0' ",
         {{L"width", L"15"}, {L"height", L"25"}, {L"padding", L"3,0,0,0"}}},
        {L"file='x.png' xtiled=\"true\"", {{L"file", L"x.png"}, {L"xtiled", L"true"}}},
        {L"text='it\"s'", {{L"text", L"it\"s"}}},
        {L"  ", {}},
        {L"text=''", {{L"text", L""}}},
    };
    for (const Case& c : cases) {
        AttributeList got;
        ASSERT_TRUE(ParseAttributeList(c.text, &got)) << c.text;
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(AttributeList, RefusesMalformedListsWhole) {
    for (const wchar_t* bad :
         {L"width=15", L"width='15", L"='x'", L"width 'x'", L"a='1' b", L"a='1' ! b='2'"}) {
        AttributeList got{{L"keep", L"me"}};
        EXPECT_FALSE(ParseAttributeList(bad, &got)) << bad;
        EXPECT_EQ(got.size(), 1u) << bad;  // untouched
    }
}

TEST(AttributeList, ValueForms) {
    CRect rc;
    EXPECT_TRUE(ParseRect(L"1,-2,3,4", &rc));
    EXPECT_EQ(rc, CRect(1, -2, 3, 4));
    EXPECT_FALSE(ParseRect(L"1,2,3", &rc));
    EXPECT_FALSE(ParseRect(L"1,2,3,4,5", &rc));
    EXPECT_FALSE(ParseRect(L"1,2,x,4", &rc));

    DWORD c = 0;
    EXPECT_TRUE(ParseColour(L"#80112233", &c));
    EXPECT_EQ(c, 0x80112233u);
    EXPECT_TRUE(ParseColour(L"#a0b0c0", &c));
    EXPECT_EQ(c, 0xFFA0B0C0u);
    EXPECT_FALSE(ParseColour(L"112233", &c));
    EXPECT_FALSE(ParseColour(L"#12345g", &c));

    int n = 0;
    EXPECT_FALSE(ParseInt(L"99999999999", &n));
    EXPECT_FALSE(ParseInt(L"12px", &n));

    ImageAttr img;
    ASSERT_TRUE(ParseImageAttr(L"file='skin_image1.png' xtiled='true' ytiled='true'", &img));
    EXPECT_EQ(img.file, L"skin_image1.png");
    EXPECT_TRUE(img.xtiled);
    EXPECT_TRUE(img.ytiled);
    ASSERT_TRUE(ParseImageAttr(L"plain.png", &img));
    EXPECT_EQ(img.file, L"plain.png");
    EXPECT_FALSE(img.xtiled);
    EXPECT_FALSE(ParseImageAttr(L"xtiled='true'", &img));  // no file
}

}  // namespace
}  // namespace KSXSkin
