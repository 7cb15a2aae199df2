/*
 * Pins the texts that the two providers give for result codes and message ids, the layout of the
 * mail-server report, and the rule of a single registered provider. The result-code tests set the
 * language on the shared localization object, ask an allocator for a text and compare it with the
 * catalogue entries expected by id; a few literal strings check the catalogue itself. The fixture
 * saves the language before a test and puts it back after, since that setting outlives the test.
 */
#include "tessaro/app_services/ressource_allocator.h"

#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MessageTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetLocalization().GetLanguage();
        // The literal expectations below depend on these names: the address-book error, for one,
        // contains Tolvane Sync and Outlook.
        SetCataloguePlaceholders(u"Tolvane", u"Tolvane Sync", u"Outlook", u"Key");
    }
    void TearDown() override { GetLocalization().SetLanguage(saved_); }

    // The catalogue texts of the ids in the language, each followed by CR LF when marked.
    static std::u16string Texts(int language, std::initializer_list<std::pair<int, bool>> ids) {
        std::u16string text;
        for (const auto& [id, lineBreak] : ids) {
            // Reads by explicit language, while GetErrorText follows the current one; a match
            // therefore also shows that the language set by the test was used.
            text += LoadCatalogueString(language, id);
            if (lineBreak)
                text += u"\r\n";
        }
        return text;
    }

private:
    int saved_ = 1;
};

TEST_F(MessageTextTest, EachResultCodeFamilyGivesItsTextInTwoLanguages) {
    // Must stay an aggregate: brace-initialising it directly makes the array behind each list live
    // as long as rows, whereas a constructor taking the list would leave it dangling.
    struct Row {
        int code;
        std::initializer_list<std::pair<int, bool>> texts;
    };
    constexpr bool crlf = true;
    // Several rows combine bits to fix the order of the steps. With 0x100E0, the store-file step
    // chooses 69 before item sync can add 105; with 10, the drive step chooses 81 before the POP
    // step can add 259; 0x10015 is not chosen by any step, so the data-source and drive texts both
    // appear.
    const Row rows[] = {
        {0, {{1303, false}}},
        {0x1005D, {{105, false}}},
        {0x10059 | ErrorContextAddressBook, {{260, false}}}, // a later set replaces
        {0x10097, {{72, false}}},
        {0x100A2, {{1302, false}}},
        {0x100A2 | ErrorContextDrive, {{1302, false}}},
        {0x12345, {{1302, false}}},
        {0x10026 | ErrorContextItemSync, {{71, false}}},
        {0x10011, {{117, false}}},
        {0x10010 | ErrorContextStoreFile, {{116, crlf}}},
        {0x100E0 | ErrorContextStoreFile | ErrorContextItemSync, {{69, false}}},
        {0x10001 | ErrorContextItemSync, {{105, crlf}}},
        {0x10015 | ErrorContextDataSource | ErrorContextDrive, {{97, crlf}, {257, crlf}}},
        {0x10018 | ErrorContextDataSource, {{88, crlf}, {89, crlf}}},
        {0x10001 | ErrorContextDataSource, {{88, crlf}}},
        {5 | ErrorContextDrive, {{73, crlf}}}, // busy: no advice to reset the store
        {6 | ErrorContextDrive, {{73, crlf}}},
        {11 | ErrorContextDrive, {{80, crlf}, {73, crlf}}}, // damaged
        {10 | ErrorContextDrive | ErrorContextPopAccount, {{81, crlf}}},
        {13 | ErrorContextDrive, {{258, crlf}, {8, false}}},
        {21 | ErrorContextDrive, {{257, crlf}, {8, false}}},
        {18 | ErrorContextDrive, {{82, false}}},
        {0x1000E | ErrorContextDrive, {{901, crlf}}},
        {0x1006A | ErrorContextDrive, {{1351, false}}},
        {11001 | ErrorContextPopAccount, {{1384, false}}},
        {0x1000E | ErrorContextPopAccount, {{1363, false}}},
        {0x10001 | ErrorContextPopAccount, {{259, false}}},
        {0x10047 | ErrorContextSmtp, {{103, false}}},
        {0x10049 | ErrorContextSmtp, {{104, false}}},
        {0x1004C | ErrorContextSmtp, {{1384, false}}},
        {0x10052 | ErrorContextSmtp, {{72, false}}},
        {5, {{4663, false}}},
        {0x100A8, {{902, false}}},
        {0x100D1, {{1845, false}}},
    };
    LocalizedAllocator allocator;
    for (int language : {1, 2}) {
        GetLocalization().SetLanguage(language);
        for (const Row& row : rows)
            EXPECT_EQ(allocator.GetErrorText(row.code), Texts(language, row.texts))
                << "language " << language << " code 0x" << std::hex << row.code;
    }
    GetLocalization().SetLanguage(1);
    // Literals are needed because the loop reads both sides from the catalogue and would not
    // notice a wrong entry there.
    EXPECT_EQ(allocator.GetErrorText(0), u"Operation successfully completed.");
    EXPECT_EQ(allocator.GetErrorText(0x1234), u"The current operation failed");
    // 0x800000 is the address-book bit with result 0, whose success text 1303 must give way to
    // 260.
    EXPECT_EQ(allocator.GetErrorText(0x800000), u"Tolvane Sync could not access your Outlook address book.");
    GetLocalization().SetLanguage(2);
    EXPECT_EQ(allocator.GetErrorText(0), u"Opération terminée avec succès.");
}

TEST_F(MessageTextTest, TheMailServerReportLaysOutOneBlockPerServer) {
    GetLocalization().SetLanguage(1);
    LocalizedAllocator allocator;
    // A failure without an answer, one with an answer, and a success, which still gets its block.
    // Byte 0xE9 is é in Windows-1252 and must come out as that letter; the hex escape ends there
    // only because j is not a hex digit.
    const std::vector<ServerResult> results = {
        {"pop.example.net", 11001 | ErrorContextPopAccount, ""},
        {"smtp.example.net", 0x10048 | ErrorContextSmtp, "550 sender r\xe9jected"},
        {"imap.example.net", 0, ""},
    };
    EXPECT_EQ(allocator.GetErrorReport(results),
              u"pop.example.net: Invalid POP server name\r\n"
              u"\r\n"
              u"smtp.example.net: " + LoadCatalogueString(1, 102) + u"\r\n"
              u"The server said:\r\n"
              u"550 sender réjected\r\n"
              u"imap.example.net: Operation successfully completed.\r\n"
              u"\r\n");
    EXPECT_EQ(allocator.GetErrorReport({}), u"");
}

TEST_F(MessageTextTest, TheBaseProviderAnswersFixedTexts) {
    RessourceAllocator base;
    EXPECT_EQ(base.GetMessageText(1303), u"");
    EXPECT_EQ(base.GetErrorText(0), u"");
    EXPECT_EQ(base.GetAddressBookFolderName(), u"Address Book");
    EXPECT_EQ(base.GetSharedContactsFolderName(), u"Contacts partagés");
    // The code's text is empty, so the first CR LF follows the separator directly; the second
    // stands for the missing answer.
    EXPECT_EQ(base.GetErrorReport({{"a", 1, ""}}), u"a: \r\n\r\n");
    GetLocalization().SetLanguage(1);
    LocalizedAllocator localized;
    EXPECT_EQ(localized.GetMessageText(1303), u"Operation successfully completed.");
    EXPECT_EQ(localized.GetAddressBookFolderName(), u"Address Book");
    EXPECT_EQ(localized.GetSharedContactsFolderName(), u"Shared Contacts");
}

TEST_F(MessageTextTest, OneProviderIsRegisteredAtATime) {
    // Needs an empty place at the start, so a test that registers a provider must release it, as
    // this one does at its end.
    EXPECT_EQ(GetLocalizedAllocator(), nullptr);
    auto first = std::make_unique<LocalizedAllocator>();
    RessourceAllocator* firstAddress = first.get();
    EXPECT_EQ(RegisterLocalizedAllocator(std::move(first)), 0);
    EXPECT_EQ(RegisterLocalizedAllocator(std::make_unique<RessourceAllocator>()),
              AllocatorAlreadyRegistered);
    EXPECT_EQ(GetLocalizedAllocator(), firstAddress);
    ReleaseLocalizedAllocator();
    EXPECT_EQ(GetLocalizedAllocator(), nullptr);
}

} // namespace

namespace {

// What a reception reports for an account, as the connection layer, the POP connect and
// the reception mark a failure.
constexpr int FromReception = 0x8000000 | 0x4000000 | ErrorContextPopAccount;

} // namespace

// A mail server that cannot be reached says so in the report of its account, in the
// user's language, instead of blaming the online service's authentication server or
// giving a general error the catalogue keeps in English.
TEST_F(MessageTextTest, AMailServerThatCannotBeReachedIsToldSoInTheUsersLanguage) {
    // FromReception carries both mail bits, as 0x4000000 is ErrorContextSmtp, so these cases also
    // check that the POP step comes first: a wrong password gives 1363, not the 72 of SMTP. The
    // sending case has the SMTP bit alone, and there 0x10068 gives 72.
    const struct {
        const char* what;
        int code;
        int message;
    } cases[] = {
        {"refused", 0x10068 | FromReception, 1382},
        {"refused while sending", 0x10068 | 0x8000000 | ErrorContextSmtp, 72},
        {"no connection", 0x10097 | FromReception, 72},
        {"a host name that does not resolve", 0x100A1 | FromReception, 1384},
        {"a certificate refused", 0x10089 | FromReception, 1382},
        {"no TLS where the account asks for it", 0x10083 | FromReception, 1382},
        {"the connection lost", 0x10052 | FromReception, 72},
        {"no answer in time", 10060 | FromReception, 72},
        {"a wrong password", 0x1000E | FromReception, 1363},
    };
    LocalizedAllocator allocator;
    for (const int language : {1, 9, 6}) {
        GetLocalization().SetLanguage(language);
        for (const auto& c : cases) {
            EXPECT_EQ(allocator.GetErrorText(c.code), LoadCatalogueString(language, c.message))
                << c.what << ", language " << language;
            // 259 is the fallback of PopAccountContext; it is read in language 1 so that its
            // English wording is caught under the other languages too.
            EXPECT_NE(allocator.GetErrorText(c.code), LoadCatalogueString(1, 259)) << c.what;
        }
    }
}
