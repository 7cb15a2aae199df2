/*
 * Forks a child that writes to a store on disk, kills it in the middle of a transaction and checks
 * what the parent finds after reopening. The parent closes its store before the fork and the child
 * opens the same path itself. One byte through a pipe sets the order: the kill comes only once the
 * second batch is pending. Committed mails must then be there with their blobs and recipients, and
 * nothing of the second batch may show.
 */
#include "tessaro/store/sqlite_db.h"

#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace {

using namespace tvnDB;
using namespace store_test;

constexpr int committedMails = 40;
constexpr int uncommittedMails = 25;

// Writes the number in base 26 as two letters: 0 gives mail-Aa, 27 gives mail-Bb and 64, the last
// one used, gives mail-Cm. Ids stay distinct across both batches, which the count of ids in the
// test relies on.
std::u16string MailId(int number) {
    return u"mail-" + std::u16string(1, static_cast<char16_t>(u'A' + number / 26)) +
           std::u16string(1, static_cast<char16_t>(u'a' + number % 26));
}

// The child writes a committed batch, then a second batch that it never
// commits; once the second batch is half written it tells the parent and
// waits to be killed.
[[noreturn]] void WriteAndWaitToBeKilled(const std::u16string& path, int toParent) {
    CSQLLiteDB_v40 store;
    store.SetFilePath(path);
    if (store.Open(1, u"secret") != 0)
        ::_exit(2);
    store.beginTransaction();
    for (int number = 0; number < committedMails; ++number) {
        CSuperItem mail = Mail(MailId(number), u"inbox", 2);
        if (store.InsertItem(&mail) != 0)
            ::_exit(3);
    }
    if (store.CommitTransaction() != 0)
        ::_exit(4);
    store.beginTransaction();
    for (int number = committedMails; number < committedMails + uncommittedMails; ++number) {
        CSuperItem mail = Mail(MailId(number), u"inbox", 2);
        store.InsertItem(&mail);
    }
    // Half of a mail: its row and recipients, not yet its attachments.
    const std::vector<std::string> half{store.Encode(std::u16string(u"half")),
                                        store.Encode(std::u16string(u"inbox"))};
    store.ExecuteRequest("inSERT inTO tblMail (id, idParent) VALUES (?, ?)", &half);
    const char ready = 'r';
    if (::write(toParent, &ready, 1) != 1)
        ::_exit(5);
    // pause returns once a signal handler has run, so the loop keeps the transaction open until
    // SIGKILL, and the destructor of store does not run.
    for (;;)
        ::pause();
}

TEST(StoreCrash, AWriterKilledMidBatchLosesNothingCommittedAndLeavesNoHalfItem) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem earlier = Mail(u"earlier", u"inbox", 1);
    ASSERT_EQ(fixture.store->InsertItem(&earlier), 0);
    fixture.store->Close(0);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        WriteAndWaitToBeKilled(fixture.path(), pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    // The read waits for the byte or for the last write end to close. That is why the parent
    // closes its own write end first: a child that left early through _exit would otherwise hang
    // the test instead of making read return 0.
    char ready = 0;
    ASSERT_EQ(::read(pipeEnds[0], &ready, 1), 1) << "the writer ended early";
    ::close(pipeEnds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The journal of the killed writer is rolled back at open.
    ASSERT_EQ(fixture.Reopen(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    SuperItemList mails;
    ASSERT_EQ(store.GetMailList(mails, u"inbox", 1), 0);
    std::set<std::u16string> ids;
    for (const CSuperItem& mail : mails)
        ids.insert(mail.GetId());
    // The 40 committed mails and the one stored before the fork make 41, so any survivor of the
    // second batch raises the count.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(committedMails + 1));
    EXPECT_TRUE(ids.count(u"earlier"));
    EXPECT_FALSE(ids.count(u"half"));
    for (int number = 0; number < committedMails; ++number)
        EXPECT_TRUE(ids.count(MailId(number))) << number;
    for (const CSuperItem& mail : mails) {
        const auto* item = dynamic_cast<const CMailItem*>(mail.GetItem());
        std::vector<CAttachedItem> attachments;
        item->GetcAttachedFiles(attachments);
        EXPECT_EQ(attachments.size(), mail.GetId() == u"earlier" ? 1u : 2u);
        for (const CAttachedItem& attachment : attachments)
            EXPECT_FALSE(attachment.GetcData().empty()) << "every named blob is there";
        EXPECT_EQ(item->GetcTo().size(), 2u);
    }
    SuperItemList recipients;
    store.GetDestList(recipients, u"ALL", 1);
    // Two recipients for each of 41 mails make 82; recipient rows left without a mail would only
    // show here.
    EXPECT_EQ(recipients.size(), static_cast<std::size_t>(2 * (committedMails + 1)));
    store.Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
}

} // namespace
