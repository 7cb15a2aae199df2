/*
 * Checks that the shared placeholder values come back by exact token, that the data-source name
 * can change alone, that the contact address is built on the support host, and that a reader
 * running beside a writer sees whole values. The values outlive a test, so a test that compares
 * set values sets them first. Changes go in through the two setters and are read back through
 * GetCataloguePlaceholderValue.
 */
#include "catalogue/placeholders/catalogue_placeholders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(CataloguePlaceholderValues, EachTokenGivesItsValueMatchedExactly) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook",
                                  u"Brightel USB Flash Drive");

    const struct {
        std::u16string token;
        std::u16string value;
    } cases[] = {
        {u"%CUSTOMERNAME%", u"Brightel"}, {u"%PRODUCTNAME%", u"Tessaro Sync"},
        {u"%DATASOURCE%", u"Outlook"},    {u"%KEYNAME%", u"Brightel USB Flash Drive"},
        {u"%productname%", u""},          {u"PRODUCTNAME", u""},
        {u"%PRODUCTNAME% ", u""},         {u"", u""},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(GetCataloguePlaceholderValue(each.token), each.value);
    }
}

TEST(CataloguePlaceholderValues, DataSourceNameChangesAlone) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"Key");
    SetDataSourceName(u"Windows Mail");

    EXPECT_EQ(GetCataloguePlaceholderValue(u"%DATASOURCE%"), u"Windows Mail");
    EXPECT_EQ(GetCataloguePlaceholderValue(u"%PRODUCTNAME%"), u"Tessaro Sync");
    EXPECT_EQ(GetCataloguePlaceholderValue(u"%KEYNAME%"), u"Key");
}

TEST(CataloguePlaceholderValues, ContactLinkIsTheSupportPageOfTheBuild) {
    const std::u16string link = GetCataloguePlaceholderValue(u"%TOLVANE_CONTACT_LINK%");

    EXPECT_EQ(link, u"" TESSARO_SUPPORT_HOST u"/client/contact.jsp");
}

TEST(CataloguePlaceholderValues, ReaderOnAnotherThreadNeverSeesAHalfChangedValue) {
    // The texts differ in length as well as in character, so a new length with old characters
    // matches neither.
    const std::u16string first(200, u'a');
    const std::u16string second(300, u'b');
    // Set before the reader starts, so that a value left by an earlier test is not counted as
    // torn.
    SetDataSourceName(first);
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};

    std::thread reader([&] {
        while (writing) {
            const std::u16string seen = GetCataloguePlaceholderValue(u"%DATASOURCE%");
            if (seen != first && seen != second)
                ++torn;
        }
    });
    for (int round = 0; round < 5000; ++round)
        SetDataSourceName(round % 2 ? first : second);
    // Must come before the join: the reader loops until it sees false, so join would otherwise
    // never return.
    writing = false;
    reader.join();

    EXPECT_EQ(torn, 0);
}

} // namespace
