// SPDX-License-Identifier: Apache-2.0
#include "shell/KSXSkinTheme.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/TextConv.h"

namespace KSXShell {
namespace {

// Configuration 900 in memory, with the engine's side recorded.
struct Stand {
    std::map<std::wstring, std::wstring> texts;
    std::map<std::wstring, DWORD> colours;
    bool bindWorks = true;
    std::vector<int> bound;
    std::vector<int> released;
    std::vector<std::pair<std::wstring, std::wstring>> writes;

    std::vector<std::wstring> files;  // what the resources hold
    bool folderWorks = true;
    bool insertWorks = true;
    std::vector<std::wstring> asked;
    std::vector<std::wstring> inserted;
    std::vector<DWORD> colourSet;
    std::vector<std::wstring> backgrounds;

    SkinThemeConfigOps Config() {
        SkinThemeConfigOps ops;
        ops.bind = [this](int client) {
            bound.push_back(client);
            return bindWorks;
        };
        ops.release = [this](int client) { released.push_back(client); };
        ops.readText = [this](const wchar_t* key, std::wstring* out) {
            auto it = texts.find(key);
            if (it == texts.end()) {
                return false;
            }
            *out = it->second;
            return true;
        };
        ops.readColour = [this](const wchar_t* key, DWORD* out) {
            auto it = colours.find(key);
            if (it == colours.end()) {
                return false;
            }
            *out = it->second;
            return true;
        };
        ops.writeText = [this](const wchar_t* key, const std::wstring& value) {
            writes.emplace_back(key, value);
            texts[key] = value;
            return true;
        };
        return ops;
    }
    SkinThemeEngineOps Engine() {
        SkinThemeEngineOps ops;
        ops.hasFile = [this](const std::wstring& f) {
            asked.push_back(f);
            return std::find(files.begin(), files.end(), f) != files.end();
        };
        ops.sharedDataFolder = [this](std::wstring* folder) {
            *folder = L"/shared/";
            return folderWorks;
        };
        ops.insertIntoCommonRes = [this](const std::wstring& path) {
            inserted.push_back(path);
            return insertWorks;
        };
        ops.setColours = [this](DWORD c) { colourSet.push_back(c); };
        ops.setBackground = [this](const std::wstring& a) { backgrounds.push_back(a); };
        return ops;
    }
    std::wstring Apply() { return ApplySkinTheme(Config(), Engine()); }
};

using Writes = std::vector<std::pair<std::wstring, std::wstring>>;
const Writes kDefaultWritten = {{L"skin_type", L"image"}, {L"skin_image", kDefaultSkinBackground}};

TEST(SkinTheme, ColourTheme) {
    Stand s;
    s.texts[L"skin_type"] = L"color";
    s.colours[L"skin_color"] = 0xFF336699;
    EXPECT_EQ(s.Apply(), L"color");
    EXPECT_EQ(s.colourSet, (std::vector<DWORD>{0xFF336699}));
    EXPECT_TRUE(s.backgrounds.empty());
    EXPECT_TRUE(s.writes.empty());
    EXPECT_EQ(s.bound, (std::vector<int>{1}));
    EXPECT_EQ(s.released, (std::vector<int>{1}));
}

TEST(SkinTheme, ImageTheImageResourcesHold) {
    Stand s;
    s.texts[L"skin_type"] = L"image";
    s.texts[L"skin_image"] = L"file='theme3.png' xtiled='true'";
    s.files = {L"theme3.png"};
    EXPECT_EQ(s.Apply(), L"file='theme3.png' xtiled='true'");
    EXPECT_EQ(s.asked, (std::vector<std::wstring>{L"theme3.png"}));
    EXPECT_TRUE(s.inserted.empty());
    EXPECT_EQ(s.backgrounds, (std::vector<std::wstring>{L"file='theme3.png' xtiled='true'"}));
    EXPECT_TRUE(s.writes.empty());
}

TEST(SkinTheme, ImageFromTheSharedFolderIsInserted) {
    Stand s;
    s.texts[L"skin_type"] = L"image";
    s.texts[L"skin_image"] = L"file='theme3.png'";
    EXPECT_EQ(s.Apply(), L"file='theme3.png'");
    EXPECT_EQ(s.inserted, (std::vector<std::wstring>{L"/shared/theme3.png"}));
    EXPECT_TRUE(s.writes.empty());
}

TEST(SkinTheme, FailedInsertionWritesTheDefaultBack) {
    Stand s;
    s.texts[L"skin_type"] = L"image";
    s.texts[L"skin_image"] = L"file='gone.png'";
    s.insertWorks = false;
    EXPECT_EQ(s.Apply(), kDefaultSkinBackground);
    EXPECT_EQ(s.writes, kDefaultWritten);
    EXPECT_EQ(s.backgrounds.back(), kDefaultSkinBackground);
    EXPECT_EQ(s.bound, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.released, (std::vector<int>{2, 1}));
    // The next start finds the default and needs no insertion.
    Stand next;
    next.texts = s.texts;
    next.files = {L"skin_image1.png"};
    EXPECT_EQ(next.Apply(), kDefaultSkinBackground);
    EXPECT_TRUE(next.inserted.empty());
    EXPECT_TRUE(next.writes.empty());
}

TEST(SkinTheme, FallsBackToTheDefault) {
    struct Case {
        const char* what;
        bool bindWorks;
        std::wstring type;
        bool folderWorks;
        Writes expectedWrites;
    };
    const Case cases[] = {
        // The second client cannot be bound either: nothing is written.
        {"store cannot be bound", false, L"image", true, {}},
        {"unknown type", true, L"plaid", true, kDefaultWritten},
        {"no type stored", true, L"", true, kDefaultWritten},
        // No shared folder means no image to insert: the same as a failed insertion.
        {"shared folder cannot be made", true, L"image", false, kDefaultWritten},
    };
    for (const Case& c : cases) {
        Stand s;
        s.bindWorks = c.bindWorks;
        s.folderWorks = c.folderWorks;
        if (!c.type.empty()) {
            s.texts[L"skin_type"] = c.type;
        }
        s.texts[L"skin_image"] = L"file='gone.png'";
        EXPECT_EQ(s.Apply(), kDefaultSkinBackground) << c.what;
        EXPECT_EQ(s.writes, c.expectedWrites) << c.what;
        EXPECT_EQ(s.backgrounds.back(), kDefaultSkinBackground) << c.what;
        EXPECT_EQ(s.released.back(), 1) << c.what;  // the first client always last
    }
}

TEST(SkinTheme, ImagesNamedByTheirWholeBaseNameAreInserted) {
    Stand s;
    s.texts[L"skin_type"] = L"image";
    s.texts[L"skin_image"] = L"file='theme.v2.png' xtiled='true'";
    EXPECT_EQ(s.Apply(), L"file='theme.v2.png' xtiled='true'");
    EXPECT_EQ(s.inserted, std::vector<std::wstring>{L"/shared/theme.v2.png"});
    EXPECT_TRUE(s.writes.empty());
}

TEST(SkinTheme, AnAttributeThatNamesNoImageIsAFailedInsertion) {
    // The configuration is shared with other programs: whatever it holds,
    // nothing outside the shared data folder is inserted, and a text that
    // names no image falls back to the default instead of drawing nothing.
    for (const wchar_t* text :
         {L"theme3", L"xtiled='true'", L"file=''", L"file='.png'", L"file='../../etc/secret.png'",
          L"file='a/../../../etc/x.png'", L"file='/etc/secret.png'", L"file='..\\x.png'"}) {
        Stand s;
        s.texts[L"skin_type"] = L"image";
        s.texts[L"skin_image"] = text;
        EXPECT_EQ(s.Apply(), kDefaultSkinBackground) << ksx::WideToNarrow(text);
        EXPECT_TRUE(s.inserted.empty()) << ksx::WideToNarrow(text);
        EXPECT_EQ(s.writes, kDefaultWritten) << ksx::WideToNarrow(text);
    }
}

TEST(SkinTheme, LongTextsAreCutToTheBuffer) {
    Stand s;
    s.texts[L"skin_type"] = L"image";
    s.texts[L"skin_image"] = L"file='t.png' " + std::wstring(400, L'x');
    s.files = {L"t.png"};
    EXPECT_EQ(s.Apply().size(), kThemeTextMax);
}

TEST(SkinTheme, BaseNameOfTheImage) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"file='skin_image1.png' xtiled='true'", L"skin_image1"},
        {L"xtiled='true' file='a.b.png'", L"a.b"},
        {L"file='noext'", L"noext"},
        {L"file='open.png", L"open"},  // no closing quote: the rest
        {L"image.png", L""},
        {L"file='..png'", L""},
        {L"file='sub/x.png'", L""},
    };
    for (const auto& [attribute, base] : cases)
        EXPECT_EQ(ThemeImageBaseName(attribute), base) << ksx::WideToNarrow(attribute);
}

}  // namespace
}  // namespace KSXShell
