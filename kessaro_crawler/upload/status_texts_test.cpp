/*
 * Covers the replacement function, a repository built directly, and the process-wide one. Only the
 * last test installs a repository, and it relies on none being there when it starts.
 */
#include "kessaro_crawler/upload/status_texts.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

// The rows with "aaa" and "aaaa" show both directions: a longer replacement is not searched again,
// and a shorter one does not join with the text after it, so "aaaa" with "aa" replaced by "a"
// gives "aa" and not "a".
TEST(StatusTextsTest, ReplaceAllOccurrencesReplacesAtBothEndsAndNeverRescansItsOwnText) {
    struct Case {
        std::u16string text, search, replacement, expected;
    };
    const Case cases[] = {
        {u"%P% and %P%", u"%P%", u"Kessaro", u"Kessaro and Kessaro"},
        {u"%P% and %P%", u"%P%", u"K", u"K and K"},
        {u"aaa", u"a", u"aa", u"aaaaaa"},
        {u"aaaa", u"aa", u"a", u"aa"},
        {u"same", u"same", u"same", u"same"},
        {u"none here", u"x", u"y", u"none here"},
    };
    for (const Case& item : cases)
        EXPECT_EQ(ReplaceAllOccurrences(item.text, item.search, item.replacement), item.expected);
}

TEST(StatusTextsTest, TheRepositoryFillsInTheProgramNameAndTheServiceAddress) {
    MacResourcesRepository repository([] { return std::u16string(u"example.test"); });
    EXPECT_EQ(repository.GetText(u"YouCanStart"), u"You can start using Kessaro right now");
    EXPECT_EQ(repository.GetText(u"SearchButtonDescription"),
              u"You can access any of your files from any computer typing www.example.test in your "
              u"browser");
    EXPECT_EQ(repository.GetText(u"CheckNewVersionRecommendedUpdate"),
              u"Installing the new version is higly recommended but not mandatory.");
    // Keys that the table lacks come back unchanged; the lower-case "youcanstart" shows that case
    // matters.
    EXPECT_EQ(repository.GetText(u"Transferring"), u"Transferring");
    EXPECT_EQ(repository.GetText(u"youcanstart"), u"youcanstart");
}

TEST(StatusTextsTest, TextsComeFromTheRepositoryInstalledFirst) {
    // Must come before the installation below, which cannot be undone within the process.
    EXPECT_EQ(GetResourceText(u"StartKessaro"), u"nop");
    InstallResourcesRepository([] { return std::u16string(u"first.test"); });
    InstallResourcesRepository([] { return std::u16string(u"second.test"); });
    EXPECT_EQ(GetResourceText(u"StartKessaro"), u"Start Kessaro");
    EXPECT_EQ(GetResourceText(u"SearchButtonDescription"),
              u"You can access any of your files from any computer typing www.first.test in your "
              u"browser");
}

} // namespace
} // namespace tvn::crawler
