/*
 * Runs the mail checks, size texts and HTML view files without a mail window. Mails are built in
 * memory, and a scripted AskUser gives a fixed answer and keeps each question, so the tests can
 * check the result, how often the user was asked and in what words. The view tests write into a
 * temporary folder and compare the bytes on disk. They call RemoveHtmlViewFiles at the end because
 * the list of written files is shared by the whole process.
 */
#include "tessaro/ui/item_windows/mail_checks.h"

#include "platform/text/encoding.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using tvnItem::CMailItem;

class MailChecksTest : public ::testing::Test {
protected:
    // An empty string yields a recipient without an address, which is not the same as no
    // recipient.
    static CMailItem WithRecipients(const std::vector<std::u16string>& addresses) {
        CMailItem mail;
        std::vector<tvnItem::CDestItem> recipients;
        for (const auto& address : addresses) {
            tvnItem::CDestItem recipient;
            recipient.SetcAdress(address);
            recipient.SetcFlag(1);
            recipients.push_back(recipient);
        }
        mail.SetcTo(recipients);
        return mail;
    }
    // The tests pass 6 for Yes and 7 for No. The function writes into the fixture, so it must not
    // outlive the test.
    AskUser Answering(int answer) {
        return [this, answer](const std::u16string& text) {
            asked.push_back(text);
            return answer;
        };
    }
    std::vector<std::u16string> asked;
    // The tests look for English wording in the questions, so these texts have to be loaded.
    tessaro::testing::EnglishTexts texts_;
};

TEST_F(MailChecksTest, TheFirstRecipientWithoutAddressStopsTheCheck) {
    // The number of questions shows where the check stopped: in the last row the bad address is
    // accepted after one question, and only then does the empty one end the check.
    const struct {
        std::vector<std::u16string> addresses;
        int answer;
        int result;
        std::size_t questions;
    } cases[] = {
        {{u"ann@example.org", u"bob@example.org"}, 7, 0, 0},
        // An empty address is not overwritten by the good one after it.
        {{u"", u"bob@example.org"}, 6, CodeEmptyAddress, 0},
        {{u"ann@example.org", u""}, 6, CodeEmptyAddress, 0},
        {{u"not an address", u"bob@example.org"}, 6, 0, 1},
        {{u"not an address", u"bob@example.org"}, 7, CodeInvalidRecipient, 1},
        {{u"not an address", u""}, 6, CodeEmptyAddress, 1},
    };
    for (const auto& c : cases) {
        asked.clear();
        EXPECT_EQ(CheckRecipients(WithRecipients(c.addresses), Answering(c.answer)), c.result);
        EXPECT_EQ(asked.size(), c.questions);
    }
    asked.clear();
    CheckRecipients(WithRecipients({u"x"}), Answering(6));
    ASSERT_EQ(asked.size(), 1u);
    // The question starts with the address, so the user can tell which recipient is meant.
    EXPECT_EQ(asked[0].substr(0, 3), u"x: ");
    EXPECT_NE(asked[0].find(u"This email address seems to be invalid."), std::u16string::npos);
}

TEST_F(MailChecksTest, TheSizeQuestionComesAboveTwoMebibytes) {
    // The limit itself, one byte above it, and 20 GiB. The low 32 bits of the last are all zero,
    // so a sum kept in 32 bits would come out as 0 and ask nothing.
    for (const std::uint64_t total : {std::uint64_t{2097152}, std::uint64_t{2097153}, std::uint64_t{5} << 32}) {
        CMailItem mail;
        std::vector<tvnItem::CAttachedItem> attachments(3);
        // For 2097153 the largest attachment is 2097151 bytes, so no single file is over the limit
        // and only the sum can raise the question.
        attachments[0].SetcSize(total - 2);
        attachments[1].SetcSize(1);
        attachments[2].SetcSize(1);
        mail.SetcAttachedFiles(attachments);
        asked.clear();
        EXPECT_EQ(CheckAttachmentSize(mail, Answering(7)), total > 2097152 ? 1 : 0);
        EXPECT_EQ(CheckAttachmentSize(mail, Answering(6)), 0);
        if (total > 2097152) {
            // The No call and the Yes call both asked; the first entry comes from the No call.
            ASSERT_FALSE(asked.empty());
            EXPECT_NE(asked[0].find(u"larger than 2 MB"), std::u16string::npos);
        } else {
            EXPECT_TRUE(asked.empty());
        }
    }
}

TEST_F(MailChecksTest, SizesRoundToTheirUnitInSixtyFourBits) {
    // 1536 and 1572864 are exact halves and go down, and one byte more goes up. The last row would
    // shrink to 1024 bytes and read 1 KB if the size were cut to 32 bits.
    const struct {
        std::uint64_t bytes;
        const char16_t* text;
    } cases[] = {{1537, u"2 KB"},          {1536, u"1 KB"},      {900, u"900 Byte"},
                 {1572864, u"1 MB"},       {1572865, u"2 MB"},   {(std::uint64_t{5} << 30), u"5120 MB"},
                 {(std::uint64_t{1} << 32) + 1024, u"4096 MB"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes, u"Byte", u"KB", u"MB"), std::u16string(c.text));
    EXPECT_EQ(FormatSize(2048, u"octet", u"Ko", u"Mo"), u"2 Ko");
}

TEST_F(MailChecksTest, TheHtmlViewDeclaresUtf8BeforeAnyCharsetTheMailBrought) {
    // A received body keeps the declaration of the charset it was sent in; the
    // file is UTF-8, and a browser takes the first declaration it finds.
    tvn::testfiles::TemporaryFolder folder;
    const auto temp = std::filesystem::path(folder.Narrow("Temp"));
    // One body declares its charset inside a head, one right at its start, and one merely has the
    // word in its text; all three must get the same first line.
    const char16_t* bodies[] = {
        (u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
         u"<body>caf\u00E9</body></html>"),
        u"<meta charset=\"windows-1252\"><p>na\u00EFve</p>",
        u"<p>Which charset? caf\u00E9</p>"};
    std::uint32_t now = 1;
    for (const char16_t* body : bodies) {
        // Raising the time gives each body a file name of its own.
        const auto path = WriteHtmlViewFile(temp, body, now++);
        ASSERT_FALSE(path.empty());
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Comparing the whole file also shows that the body's own declaration is left in place.
        EXPECT_EQ(bytes.str(), "<meta charset=\"utf-8\">\n" + platform::Utf16ToUtf8(body));
    }
    RemoveHtmlViewFiles();
}

TEST_F(MailChecksTest, TheHtmlViewIsUtf8WithItsCharsetAndGoesAtExit) {
    tvn::testfiles::TemporaryFolder folder;
    const auto temp = std::filesystem::path(folder.Narrow("Temp"));
    const auto path = WriteHtmlViewFile(temp, u"<p>\u65E5\u672C \u0639\u0631\u0628\u064A</p>", 0xABCDEF);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), temp);
    // Six hex digits are padded with zeros to eight, in lower case.
    EXPECT_EQ(path.filename(), "tempHTML00abcdef.html");
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The expected bytes are spelled out instead of converted with Utf16ToUtf8, so a mistake in
    // the conversion would show here.
    EXPECT_EQ(bytes.str(), "<meta charset=\"utf-8\">\n<p>\xE6\x97\xA5\xE6\x9C\xAC \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A</p>");
    // An empty body writes and lists nothing, so it does not add to the count below.
    EXPECT_TRUE(WriteHtmlViewFile(temp, u"", 1).empty());
    // A link planted where the next file would go is not written through.
    const auto outside = std::filesystem::path(folder.Narrow("outside.html"));
    // The link's target does not exist, so a check that followed the link would take the name for
    // free.
    std::filesystem::create_symlink(outside, temp / "tempHTML00000002.html");
    const auto second = WriteHtmlViewFile(temp, u"<p>x</p>", 2);
    EXPECT_EQ(second.filename(), "tempHTML00000002_2.html");
    EXPECT_FALSE(std::filesystem::exists(outside));
    // The two files are the first view and the one ending in _2; the link was never listed and is
    // not counted.
    EXPECT_EQ(RemoveHtmlViewFiles(), 2);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
