/*
 * Runs DefaultProfileFolder over a table of small INI texts, one test for each row, with "/ff" as
 * the Firefox folder. Results are compared as path text, so none of the folders has to exist.
 */
#include "tessaro/adaptors/browsers/places_profiles.h"

#include <gtest/gtest.h>

namespace tvnDB {
namespace {

struct ProfilesCase {
    const char* name;
    const char* ini;
    const char* expected; // below the Firefox folder unless absolute; "" for none
};

// The rows cover the order of precedence, relative against absolute paths, and untidy input. In
// the Windows row, "IsRelative = 1" with its carriage return must still be read as key
// "IsRelative" with value "1", or the path would not land below "/ff".
const ProfilesCase kCases[] = {
    {"DefaultOfTheSecondSection",
     "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a.old\n\n"
     "[Profile1]\nName=x\nIsRelative=1\nPath=Profiles/x.default\nDefault=1\n",
     "/ff/Profiles/x.default"},
    {"FlagsDoNotCarryIntoTheNextSection",
     "[Profile0]\nIsRelative=1\nPath=rel\n\n[Profile1]\nPath=/abs/profile\nDefault=1\n",
     "/abs/profile"},
    {"WithoutDefaultTheLastProfile",
     "[Profile0]\nIsRelative=1\nPath=first\n[Profile1]\nIsRelative=1\nPath=last\n", "/ff/last"},
    {"InstallSectionWins",
     "[Install4F96D1932A9F858E]\nDefault=Profiles/b.default-esr\nLocked=1\n\n"
     "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/a.default\nDefault=1\n\n"
     "[Profile0]\nName=default-esr\nIsRelative=1\nPath=Profiles/b.default-esr\n",
     "/ff/Profiles/b.default-esr"},
    {"InstallDefaultOfAnAbsoluteProfile",
     "[Profile0]\nIsRelative=0\nPath=/home/u/elsewhere\n[Install1]\nDefault=/home/u/elsewhere\n",
     "/home/u/elsewhere"},
    {"WindowsLineEndsAndBlanks",
     "[Profile0]\r\nIsRelative = 1\r\nPath = p.default \r\nDefault=1\r\n", "/ff/p.default"},
    {"NoProfile", "[General]\nStartWithLastProfile=1\n", ""},
};

class DefaultProfile : public ::testing::TestWithParam<ProfilesCase> {};

TEST_P(DefaultProfile, IsFoundAsFirefoxFindsIt) {
    const auto found = DefaultProfileFolder(GetParam().ini, "/ff");
    // An empty expectation stands for no profile at all, which is a missing optional and not an
    // empty path.
    if (std::string(GetParam().expected).empty()) {
        EXPECT_FALSE(found.has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->lexically_normal().string(), GetParam().expected);
}

// GoogleTest builds each test's name from the row's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ProfilesIni, DefaultProfile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tvnDB
