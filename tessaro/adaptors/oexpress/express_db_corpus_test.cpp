// The Python email test corpus put into an Outlook Express store and listed
// by the source, against what Python's email package reads in the same files
// (testdata/oe_view.py).

#include "tessaro/adaptors/oexpress/express_db.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/oexpress/test_support/python_email.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace tvnDB;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;
namespace fs = std::filesystem;

// Comes with an installed Python 3.11 and its test package. If the folder is absent,
// directory_iterator throws and the test fails instead of passing with nothing compared.
const fs::path OeCorpusFolder = "/usr/lib/python3.11/test/test_email/data";

// Where GMime and Python's email package read a file otherwise, and why.
const std::map<std::string, std::string> OeDepartures = {
    {"msg_15.txt structure",
     "the inner multipart reuses the outer boundary: GMime ends both parts at it, Python finds "
     "the image inside the inner one"},
    {"msg_39.txt structure", "the nested multiparts reuse one boundary: GMime and Python cut them apart "
                             "differently"},
    {"msg_43.txt from",
     "\"MAILER DAEMON <>\" has an empty address: GMime gives no sender, Python the name"},
};

// Builds the key as the table spells it, file name, blank, field: "msg_43.txt from". A new field
// name works only if the table and the caller write it alike.
bool OeDeparts(const fs::path& file, const std::string& field) {
    return OeDepartures.count(file.filename().string() + " " + field) != 0;
}

// What Python read in one file, in the same text form that the test builds from the listed items,
// so both sides compare as plain strings.
struct OeExpected {
    std::string subject, body, html, fromName, fromAddress;
    std::vector<std::string> recipients;  // "flag name address"
    std::vector<std::string> attachments; // "name size", size "-" for an inner message
};

// Skips the first character, which keeps an empty value a readable token for the stream. "x4142"
// gives "AB", "x" gives an empty string, and a single digit left over at the end is ignored.
std::string OeFromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t index = 1; index + 1 < hex.size(); index += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16));
    return bytes;
}

// Reads one line per field, a key and up to three values. A "message" line opens a new entry and
// the lines after it fill that entry, so it has to come first. Lines with other keys are passed
// over.
std::vector<OeExpected> OeViews(const std::vector<fs::path>& files) {
    std::istringstream lines(tvn::oetest::ViewWithPython(files));
    std::vector<OeExpected> views;
    std::string key;
    while (lines >> key) {
        std::string rest;
        std::getline(lines, rest);
        std::istringstream fields(rest);
        std::string a, b, c;
        // A line with fewer values leaves the remaining strings empty.
        fields >> a >> b >> c;
        if (key == "message")
            views.emplace_back();
        else if (key == "subject")
            views.back().subject = OeFromHex(a);
        else if (key == "body")
            views.back().body = OeFromHex(a);
        else if (key == "html")
            views.back().html = OeFromHex(a);
        else if (key == "from")
            views.back().fromName = OeFromHex(a), views.back().fromAddress = OeFromHex(b);
        else if (key == "recipient")
            views.back().recipients.push_back(a + " " + OeFromHex(b) + " " + OeFromHex(c));
        else if (key == "attachment")
            views.back().attachments.push_back(OeFromHex(a) + " " + b);
    }
    return views;
}

// Evens out line ends, which the two readers may leave differently: "a\r\nb\r\n\r\n" becomes
// "a\nb". Blank lines at the start or in the middle still count.
std::string OeText(const std::u16string& text) {
    std::string out = platform::Utf16ToUtf8(text);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The parameter tells whether the attachment size filter is set.
class ExpressCorpus : public ::testing::TestWithParam<bool> {};

TEST_P(ExpressCorpus, CorpusMessagesListAsPythonReadsThem) {
    const bool filtered = GetParam();
    tvn::testfiles::TemporaryFolder folder;
    // Redirected before the store is built and opened, so that both work with a registry file of
    // this test and not with the machine's settings.
    platform::UseRegistryFile(folder.path() / "registry.reg");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(OeCorpusFolder))
        if (entry.path().filename().string().rfind("msg_", 0) == 0)
            files.push_back(entry.path());
    // directory_iterator gives no fixed order. Sorting makes the message numbers, and with them
    // the expected ids, the same on each run.
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    std::vector<fs::path> stored;
    unsigned inbox = 0;
    {
        // The inner scope ends the builder's life before the source opens the store.
        platform::oestore::OeStoreBuilder builder(folder.path() / "OE");
        inbox = builder.Special(platform::oestore::FOLDER_INBOX);
        for (const auto& file : files)
            if (builder.AddMessage(inbox, tvn::testfiles::ReadWholeFile(file)) != 0)
                stored.push_back(file);
    }
    EXPECT_EQ(stored.size(), files.size());
    // Only files that were stored are put to Python, so the same index means the same file in
    // stored, views and mails.
    const std::vector<OeExpected> views = OeViews(stored);
    ASSERT_EQ(views.size(), stored.size());

    CExpressDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    // Attachments of 32 bytes and more fail the filter: listed with size 0 and no data.
    if (filtered) {
        CSizeFilter small(32);
        source.AddFilter(&small, tvnItem::kKindAttachment);
    }
    const std::u16string inboxId = platform::Utf8ToUtf16(std::to_string(inbox));
    ItemList listed;
    ASSERT_EQ(source.GetItemList(listed, inboxId, FULL_ITEM, tvnItem::kKindMail), 0);
    // A mail's recipients and attachments are listed under the mail's id.
    std::map<std::u16string, std::vector<std::string>> recipients, attachments;
    // Borrowed pointers: the items belong to listed and are gone after FreeList(listed) at the
    // end.
    std::vector<CMailItem*> mails;
    for (tvnItem::ISynchronizableItem* item : listed) {
        auto* mail = dynamic_cast<CMailItem*>(item);
        ASSERT_NE(mail, nullptr);
        mails.push_back(mail);
        ItemList dependents;
        ASSERT_EQ(source.GetItemList(dependents, mail->GetcId(), FULL_ITEM,
                                     tvnItem::kKindAttachment | tvnItem::kKindDest),
                  0);
        for (tvnItem::ISynchronizableItem* dependent : dependents) {
            EXPECT_EQ(dependent->GetcIdParent(), mail->GetcId());
            if (auto* recipient = dynamic_cast<CDestItem*>(dependent)) {
                recipients[mail->GetcId()].push_back(std::to_string(recipient->GetcFlag()) + " " +
                                                     OeText(recipient->GetcDisplayName()) + " " +
                                                     OeText(recipient->GetcAdress()));
            } else if (auto* attachment = dynamic_cast<CAttachedItem*>(dependent)) {
                // A refused attachment is still listed, but must not carry data along with its
                // size of 0.
                if (attachment->GetcSize() == 0) {
                    EXPECT_EQ(attachment->GetcDataSize(), 0u);
                }
                attachments[mail->GetcId()].push_back(OeText(attachment->GetcName()) + " " +
                                                      std::to_string(attachment->GetcSize()));
            }
        }
        source.FreeList(dependents);
    }
    // Must stop the test on a mismatch, since the loop below uses one index for both.
    ASSERT_EQ(mails.size(), views.size());
    for (std::size_t index = 0; index < mails.size(); ++index) {
        const CMailItem& mail = *mails[index];
        const OeExpected& expected = views[index];
        SCOPED_TRACE(stored[index].filename().string());
        // Message numbers start at 1: the first file stored, index 0, is "<inbox>-1".
        EXPECT_EQ(mail.GetcId(), inboxId + u"-" + platform::Utf8ToUtf16(std::to_string(index + 1)));
        EXPECT_EQ(mail.GetcIdParent(), inboxId);
        EXPECT_EQ(OeText(mail.GetcSubject()), expected.subject);
        if (!OeDeparts(stored[index], "from")) {
            EXPECT_EQ(OeText(mail.GetcFrom()), expected.fromName);
        }
        // Compared for msg_43.txt as well, because only the sender's name departs there.
        EXPECT_EQ(OeText(mail.GetcFromAdress()), expected.fromAddress);
        EXPECT_EQ(recipients[mail.GetcId()], expected.recipients);
        // Bodies and attachments depend on where the multiparts are cut, so they are skipped for
        // these files. The headers and recipients above were still compared.
        if (OeDeparts(stored[index], "structure"))
            continue;
        EXPECT_EQ(OeText(mail.GetcBody()), expected.body);
        EXPECT_EQ(OeText(mail.GetcHTMLBody()), expected.html);
        std::vector<std::string> wanted;
        for (const std::string& attachment : expected.attachments) {
            // A name may contain blanks, so the size is split off at the last one: "a b.txt 12"
            // gives "a b.txt " and "12".
            const std::size_t blank = attachment.rfind(' ');
            const std::string size = attachment.substr(blank + 1);
            // The "-" is tested first because stoul throws on it. With the filter set, a size of
            // 31 stays "31" and 32 turns into "0".
            const bool refused = filtered && (size == "-" || std::stoul(size) >= 32);
            wanted.push_back(attachment.substr(0, blank + 1) + (refused ? "0" : size));
        }
        std::vector<std::string> got = attachments[mail.GetcId()];
        // An inner message's size is GMime's writing of it: only its name is compared.
        for (std::size_t at = 0; at < got.size() && at < expected.attachments.size(); ++at) {
            // Cuts both texts after the blank, so "name 512" and "name -" both become "name ".
            // With the filter set nothing is cut, as the expected size is then a plain 0.
            if (expected.attachments[at].back() == '-' && !filtered) {
                got[at].resize(got[at].rfind(' ') + 1);
                wanted[at].resize(wanted[at].rfind(' ') + 1);
            }
        }
        EXPECT_EQ(got, wanted);
        // Holds with the filter set too: a mail whose attachments were refused still counts as
        // having some.
        EXPECT_EQ(mail.GetcHasAttached(), expected.attachments.empty() ? 0 : 1);
    }
    source.FreeList(listed);
    source.Close();
    platform::UseRegistryFile({});
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAttachmentFilter, ExpressCorpus, ::testing::Values(false, true));

} // namespace
