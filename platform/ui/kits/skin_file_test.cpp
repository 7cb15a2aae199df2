/*
 * Tests the skin file reader from two sides. The skins in the source tree must load and hold the
 * objects, colours and picture size named here, so renaming one of these objects in a skin file
 * fails a test. A table of small bad texts then checks the exact error message for each, and that
 * the caller's Skin is left as it was.
 */
#include "platform/ui/kits/skin_file.h"

#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;

// Reads real files from the source tree, so their pictures have to be there as well: a missing one
// fails the whole load.
TEST(SkinFileTest, TheProgramsSkinHasTheObjectsItsWindowsAskFor) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(LoadSkinFile(SourcePath("resources/skins/TOLVANEV9SKIN.skin"), skin, error)) << error;
    EXPECT_EQ(skin.name, u"TOLVANEV9SKIN");
    EXPECT_EQ(skin.systemColours.at(COLOR_HIGHLIGHT), RGB(0, 122, 135));
    // Names are compared exactly, case included; the one that fails is narrowed to plain
    // characters for the message.
    for (const char16_t* name : {u"DialogTolvane", u"PLEASEWAIT", u"MainTolvaneFrame", u"ItemTolvaneFrame",
                                 u"DialogTolvaneInstall", u"TolvaneColor", u"TolvaneMonthCal", u"SkinOutlookBar"})
        EXPECT_EQ(skin.objects.count(name), 1u) << std::string(name, name + std::char_traits<char16_t>::length(name));
    const SkinObject& bar = skin.objects.at(u"SkinOutlookBar");
    EXPECT_EQ(bar.colours.at(u"SelectedCaption"), RGB(255, 255, 255));
    // An assertion rather than an expectation, as at() below would throw on a missing picture.
    ASSERT_EQ(bar.pictures.count(u"NormalFolder"), 1u);
    // The size comes from the decoded bitmap, so this also shows that the PNG was read.
    EXPECT_EQ(bar.pictures.at(u"NormalFolder")->size.cx, 120);
    EXPECT_EQ(skin.objects.at(u"TolvaneColor").colours.at(u"HILITE"), RGB(0, 122, 135));

    Skin splash;
    ASSERT_TRUE(LoadSkinFile(SourcePath("resources/skins/SPLASH_SCREEN.skin"), splash, error)) << error;
    EXPECT_EQ(splash.objects.count(u"SplashScreenV9"), 1u);
    // The plug-in's dialogs load theirs by number.
    for (const char* file : {"resources/skins/102.skin", "resources/skins/103.skin"}) {
        Skin plugIn;
        ASSERT_TRUE(LoadSkinFile(SourcePath(file), plugIn, error)) << error;
        EXPECT_EQ(plugIn.objects.count(u"DialogTolvane"), 1u);
    }
}

// One bad text and the full message it must give. The name becomes the end of the test's name, so
// it has to be unique and free of spaces.
struct BadSkin {
    const char* name;
    const char* text;
    const char* error;
};

class BadSkinTest : public ::testing::TestWithParam<BadSkin> {};

TEST_P(BadSkinTest, IsRefusedWholeWithTheLineAndTheReason) {
    TemporaryFolder folder;
    // An empty file that exists but is no PNG, for the NotAPicture case; MissingPicture names one
    // that is not there.
    folder.Write("pictures/ok.png", "");
    Skin skin;
    skin.name = u"kept";
    std::string error;
    EXPECT_FALSE(ParseSkin(GetParam().text, folder.path(), skin, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(skin.name, u"kept"); // nothing of the bad file is taken
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSkinTest,
    ::testing::Values(
        BadSkin{"NoSkinLine", "OBJECT \"a\"\nEND\n", "line 1: the file must start with SKIN \"<name>\""},
        BadSkin{"Empty", "# nothing\n", "the file does not start with SKIN"},
        BadSkin{"UnknownStatement", "SKIN \"s\"\nFRAME 1\n", "line 2: unknown statement FRAME"},
        BadSkin{"ColourOutOfRange", "SKIN \"s\"\nSYSCOLOR COLOR_WINDOW 256 0 0\n",
                "line 2: a colour is three numbers from 0 to 255"},
        BadSkin{"UnknownSystemColour", "SKIN \"s\"\nSYSCOLOR COLOR_PLAID 1 2 3\n",
                "line 2: unknown system colour COLOR_PLAID"},
        BadSkin{"ColourOutsideObject", "SKIN \"s\"\nCOLOR \"Text\" 1 2 3\n", "line 2: COLOR outside an OBJECT"},
        BadSkin{"UnclosedObject", "SKIN \"s\"\nOBJECT \"a\"\nCOLOR \"Text\" 1 2 3\n",
                "line 3: OBJECT \"a\" has no END"},
        BadSkin{"NestedObject", "SKIN \"s\"\nOBJECT \"a\"\nOBJECT \"b\"\n", "line 3: OBJECT inside OBJECT \"a\""},
        BadSkin{"ObjectTwice", "SKIN \"s\"\nOBJECT \"a\"\nEND\nOBJECT \"a\"\nEND\n",
                "line 4: OBJECT \"a\" given twice"},
        BadSkin{"MissingPicture", "SKIN \"s\"\nOBJECT \"a\"\nIMAGE \"BackImg\" \"pictures/gone.png\"\nEND\n",
                "line 3: image file \"pictures/gone.png\" is missing or not a PNG picture"},
        BadSkin{"NotAPicture", "SKIN \"s\"\nOBJECT \"a\"\nIMAGE \"BackImg\" \"pictures/ok.png\"\nEND\n",
                "line 3: image file \"pictures/ok.png\" is missing or not a PNG picture"},
        BadSkin{"PictureOutsideTheFolder", "SKIN \"s\"\nOBJECT \"a\"\nIMAGE \"BackImg\" \"../x.png\"\nEND\n",
                "line 3: image file \"../x.png\" leaves the skins folder"},
        BadSkin{"AbsolutePicture", "SKIN \"s\"\nOBJECT \"a\"\nIMAGE \"BackImg\" \"/etc/x.png\"\nEND\n",
                "line 3: image file \"/etc/x.png\" leaves the skins folder"},
        BadSkin{"UnquotedName", "SKIN s\n", "line 1: the skin's name must be a non-empty quoted text"},
        BadSkin{"BadQuote", "SKIN \"s\nEND\n", "line 1: bad text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message comes from LoadSkinFile before any parsing. Only part of it is compared because it
// begins with the temporary folder's path.
TEST(SkinFileTest, AMissingFileSaysSo) {
    TemporaryFolder folder;
    Skin skin;
    std::string error;
    EXPECT_FALSE(LoadSkinFile(folder.path() / "none.skin", skin, error));
    EXPECT_NE(error.find("no such skin file"), std::string::npos) << error;
}

} // namespace
} // namespace platform
