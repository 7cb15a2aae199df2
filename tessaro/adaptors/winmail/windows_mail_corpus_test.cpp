// The Python email test corpus stored in a Windows Mail store and listed by the
// source at each detail level, against what Python's email package reads in
// the same files (testdata/winmail_view.py).

#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace tvnDB;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

// The corpus comes with the test suite of an installed Python 3.11, so the machine needs those
// files as well as the interpreter.
const std::filesystem::path CorpusFolder = "/usr/lib/python3.11/test/test_email/data";

// Where GMime and Python's email package read a file otherwise, and why.
const std::map<std::string, std::string> Departures = {
    {"msg_15.txt attachments",
     "the inner multipart reuses the outer boundary: GMime ends both parts at it, Python finds "
     "the image inside the inner one"},
    {"msg_43.txt from",
     "\"MAILER DAEMON <>\" has an empty address: GMime gives no sender, Python the name"},
};

// The key is the file name, a space and the field, for example "msg_15.txt attachments". A listed
// field is left out of the comparison for that file alone.
bool Departs(const std::filesystem::path& file, const std::string& field) {
    return Departures.count(file.filename().string() + " " + field) != 0;
}

struct Expected {
    std::string subject, body, html, fromName, fromAddress;
    std::vector<std::string> recipients;  // "flag name address"
    std::vector<std::string> attachments; // "display file bytes(hex)"
};

// The first character is a marker and is skipped, then each pair of digits gives one byte: "x4a6b"
// becomes "Jk". The marker lets an empty value still be printed as a word that can be read back.
// An empty string gives an empty result.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t index = 1; index + 1 < hex.size(); index += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16));
    return bytes;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: a negative char for a byte from 0x80 up would give a negative
    // index into digits.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string RunCommand(const std::string& command) {
    // The pointer's deleter is pclose, so the pipe is closed on return. The exit status is not
    // looked at; a script that stops early shows up as too few views in the test.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[65536];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, read);
    return out;
}

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder))
        if (entry.path().filename().string().rfind("msg_", 0) == 0)
            files.push_back(entry.path());
    // A directory is listed in no fixed order, so sorting makes the runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Starts the interpreter once for the whole list and reads its output line by line: a key, then up
// to three fields. The views come back in the order of the files.
std::vector<Expected> PythonViews(const std::vector<std::filesystem::path>& files) {
    std::string command = "/usr/bin/python3 '" +
                          tvn::testfiles::SourcePath("tessaro/adaptors/winmail/testdata/winmail_view.py").string() + "'";
    for (const auto& file : files)
        command += " '" + file.string() + "'";
    std::istringstream lines(RunCommand(command));
    std::vector<Expected> views;
    std::string key;
    while (lines >> key) {
        std::string rest;
        std::getline(lines, rest);
        std::istringstream fields(rest);
        std::string a, b, c;
        fields >> a >> b >> c;
        // A "message" line opens a new record that the following lines fill, so it has to come
        // first for each file. For an attachment, "-" is kept as the sign that there is no content
        // to compare; other content loses its marker and stays in hex.
        if (key == "message")
            views.emplace_back();
        else if (key == "subject")
            views.back().subject = FromHex(a);
        else if (key == "body")
            views.back().body = FromHex(a);
        else if (key == "html")
            views.back().html = FromHex(a);
        else if (key == "from")
            views.back().fromName = FromHex(a), views.back().fromAddress = FromHex(b);
        else if (key == "recipient")
            views.back().recipients.push_back(a + " " + FromHex(b) + " " + FromHex(c));
        else if (key == "attachment")
            views.back().attachments.push_back(FromHex(a) + " " + FromHex(b) + " " +
                                               (c == "-" ? c : c.substr(1)));
    }
    return views;
}

// Line ends and trailing blank lines are not part of the comparison: "Hi\r\n\r\n" becomes "Hi".
std::string Normalised(const std::u16string& text) {
    std::string out = platform::Utf16ToUtf8(text);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

class WindowsMailCorpus : public ::testing::TestWithParam<int> {};

TEST_P(WindowsMailCorpus, MessagesReadAsPythonReadsThem) {
    const int detail = GetParam();
    tvn::testfiles::TemporaryFolder folder;
    platform::UseRegistryFile(folder.path() / "registry.reg");
    const std::vector<std::filesystem::path> files = CorpusFiles();
    ASSERT_GE(files.size(), 40u);
    std::vector<std::filesystem::path> stored;
    std::vector<std::string> refused;
    std::u16string inbox;
    {
        platform::winmail::WinMailStoreBuilder builder(folder.path() / "Windows Mail");
        const auto inboxNumber = builder.Special(platform::winmail::FOLDER_INBOX);
        // Just the files the store accepted go into stored, so views, stored and the listed mails
        // can share one index. The names of the others are collected and make the test fail below.
        for (const auto& file : files)
            if (builder.AddMessage(inboxNumber, tvn::testfiles::ReadWholeFile(file)) != 0)
                stored.push_back(file);
            else
                refused.push_back(file.filename().string());
    }
    EXPECT_EQ(refused, std::vector<std::string>{});
    const std::vector<Expected> views = PythonViews(stored);
    ASSERT_EQ(views.size(), stored.size());

    CWindowsMailDB source;
    ASSERT_EQ(source.Open(0, u""), 0);
    ASSERT_EQ(source.GetDefaultFolder(inbox, kDefaultInbox), 0);
    ItemList listed;
    ASSERT_EQ(source.GetItemList(listed, inbox, detail,
                                 tvnItem::kKindMail | tvnItem::kKindAttachment | tvnItem::kKindDest),
              0);
    // Per message: its attachments, its recipients, then the mail itself.
    std::vector<std::string> attachments, recipients;
    std::size_t index = 0;
    for (tvnItem::ISynchronizableItem* item : listed) {
        if (item->GetcObjectType() == tvnItem::kKindAttachment) {
            auto* attachment = static_cast<CAttachedItem*>(item);
            // One byte more than the stated size, so the buffer is not empty even for an
            // attachment of size 0. GetcRawData reports the real length, and a negative one is
            // taken as 0.
            std::string data(attachment->GetcDataSize() + 1, '\0');
            std::int64_t length = 0;
            attachment->GetcRawData(reinterpret_cast<unsigned char*>(data.data()), length);
            data.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
            attachments.push_back(Utf8(attachment->GetcDisplayName()) + " " + Utf8(attachment->GetcName()) +
                                  " " + ToHex(data));
            continue;
        }
        if (item->GetcObjectType() == tvnItem::kKindDest) {
            auto* recipient = static_cast<CDestItem*>(item);
            recipients.push_back(std::to_string(recipient->GetcFlag()) + " " +
                                 Utf8(recipient->GetcDisplayName()) + " " + Utf8(recipient->GetcAdress()));
            continue;
        }
        // Stops the test if the source lists more mails than Python read, before the index runs
        // past the end.
        ASSERT_LT(index, views.size());
        const Expected& expected = views[index];
        auto* mail = static_cast<CMailItem*>(item);
        SCOPED_TRACE(stored[index].filename().string());
        EXPECT_EQ(mail->GetNotFull(), detail);
        EXPECT_EQ(mail->GetcIdParent(), inbox);
        // Where Python gives "-" for the content, names alone are compared. The expected "a.eml
        // a.eml -" is cut to "a.eml a.eml " and the listed "a.eml a.eml 4d49" to the same text.
        // Hex holds no spaces, so the last space is the right place to cut even if a name contains
        // some.
        std::vector<std::string> expectedAttachments = expected.attachments;
        for (std::string& attachment : expectedAttachments)
            if (attachment.size() >= 2 && attachment.compare(attachment.size() - 2, 2, " -") == 0)
                attachment.resize(attachment.rfind(' ') + 1);
        for (std::size_t at = 0; at < attachments.size() && at < expectedAttachments.size(); ++at)
            if (expectedAttachments[at].back() == ' ')
                attachments[at].resize(attachments[at].rfind(' ') + 1);
        const bool attachmentsDepart = Departs(stored[index], "attachments");
        if (!attachmentsDepart) {
            EXPECT_EQ(attachments, expectedAttachments);
            EXPECT_EQ(mail->GetcHasAttached(), expected.attachments.empty() ? 0 : 1);
        }
        EXPECT_EQ(recipients, expected.recipients);
        // At the lightest level subject and body stay empty, while recipients and attachments were
        // still compared above.
        if (detail == EXTRA_LIGHT_ITEM) {
            EXPECT_TRUE(mail->GetcSubject().empty());
            EXPECT_TRUE(mail->GetcBody().empty());
        } else {
            EXPECT_EQ(Utf8(mail->GetcSubject()), expected.subject);
            EXPECT_EQ(Normalised(mail->GetcBody()), expected.body);
            EXPECT_EQ(Normalised(mail->GetcHTMLBody()), expected.html);
            if (!Departs(stored[index], "from")) {
                EXPECT_EQ(Utf8(mail->GetcFrom()), expected.fromName);
            }
            // Compared for every file, even where the sender's name is a known departure.
            EXPECT_EQ(Utf8(mail->GetcFromAdress()), expected.fromAddress);
        }
        const std::size_t listedAttachments = mail->cAttachedFiles.size();
        if (!attachmentsDepart) {
            // Attachments are listed as items of their own at each level, but the mail itself
            // holds them at full detail alone.
            EXPECT_EQ(listedAttachments, detail == FULL_ITEM ? expected.attachments.size() : 0u);
        }
        // What follows belongs to the next mail; without this its lists would also hold the
        // entries of this one.
        attachments.clear();
        recipients.clear();
        ++index;
    }
    // Catches a source that lists too few mails, which the loop itself would not notice.
    EXPECT_EQ(index, views.size());
    source.FreeList(listed);
    source.Close();
    platform::UseRegistryFile({});
}

// The test runs once for each level, and the value reaches it through GetParam.
INSTANTIATE_TEST_SUITE_P(EachDetailLevel, WindowsMailCorpus,
                         ::testing::Values(FULL_ITEM, LIGHT_ITEM, EXTRA_LIGHT_ITEM));

} // namespace
