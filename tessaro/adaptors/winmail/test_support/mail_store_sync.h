/*
 * Runs mails from a built store through the adaptor into an own store, and from there into a
 * second, empty mail store. The builder and source classes are template parameters, so the same
 * steps serve different mail programs. Both scenarios point the registry at a file in a temporary
 * folder, let the builder go before a source opens the store, and destroy the adaptor before they
 * delete the source behind it. Passes are judged by their change count and by the names of the
 * message files on disk.
 */
#pragma once

// One synchronisation scenario for the mail sources over a store namespace
// (Windows Mail, Outlook Express): the source bridged as the controller bridges
// it, synchronised with a real own store and back into another store. Each
// source's test runs it with its own store builder and source class.

#include "platform/registry/registry_fixture.h"
#include "platform/winmail/store_namespace.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace mail_sync_test {

using namespace tvnDB;
namespace fs = std::filesystem;
using platform::winmail::FOLDER_INBOX;
using platform::winmail::FOLDERID_LOCAL_STORE;

// Covers an encoded subject, which has to come out as "Rapport été", two recipients with and
// without a display name, a Received time five minutes after the Date, and a text part beside an
// attachment.
inline const std::string WithAttachment =
    "From: \"Ann Example\" <ann@example.org>\r\nTo: bob@example.org, \"Cy\" <cy@example.org>\r\n"
    "Subject: =?UTF-8?B?UmFwcG9ydCDDqXTDqQ==?=\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n"
    "Received: from mx.example.org by here; Tue, 10 Mar 2009 10:05:00 +0000\r\n"
    "Message-ID: <one@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nSee the file.\r\n--b\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAEC/w==\r\n--b--\r\n";
// Has no Message-ID, no MIME-Version and no Content-Type, so the scenarios also cover a mail
// without these headers.
inline const std::string Plain = "From: carl@example.org\r\nTo: ann@example.org\r\nSubject: plain\r\n"
                          "Date: Wed, 11 Mar 2009 08:00:00 +0000\r\n\r\nHello\r\n";

// Paths are taken relative to the root and kept in a set, so the order in which the directory is
// walked does not matter. A mail added, removed, renamed or moved to another folder changes the
// result.
inline std::set<std::string> MessageFiles(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".eml")
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// With the PC as the source, both passes must leave the message files where they were. The
// function returns void because the ASSERT macros need that.
template <class Builder, class Source>
void MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing() {
    tvn::testfiles::TemporaryFolder folder;
    platform::UseRegistryFile(folder.path() / "registry.reg");
    const fs::path storeFolder = folder.path() / "Store";
    {
        Builder builder(storeFolder);
        const auto inbox = builder.Special(FOLDER_INBOX);
        ASSERT_NE(builder.AddMessage(inbox, WithAttachment), 0u);
        const auto projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        ASSERT_NE(builder.AddMessage(projects, Plain), 0u);
    }
    // Taken before the first pass, so the comparison at the end covers the whole synchronisation.
    const std::set<std::string> before = MessageFiles(storeFolder);

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    // Created on the heap and deleted by hand after the adaptor's block, so the adaptor never
    // outlives the source it refers to.
    IDB* source = new Source();
    {
        CDBAdaptor pc(&source);
        ASSERT_EQ(pc.Open(FORCE_READ, u""), 0);
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc), 0);
        int changes = 0;
        ASSERT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, &changes, nullptr, nullptr,
                                    &option, tvnSync::PassAll, &log),
                  0);
        EXPECT_GT(changes, 0);

        SuperItemList mails;
        ASSERT_EQ(drive.store->GetItemList(mails, u"ALL", kDetailFull, tvnItem::kKindMail), 0);
        std::set<std::u16string> subjects;
        for (const tvnItem::CSuperItem& mail : mails)
            subjects.insert(dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcSubject());
        // One subject from each of the two folders, so a folder that was passed over would show
        // here.
        EXPECT_EQ(subjects, (std::set<std::u16string>{u"Rapport été", u"plain"}));
        SuperItemList attachments;
        ASSERT_EQ(drive.store->GetItemList(attachments, u"ALL", kDetailFull, tvnItem::kKindAttachment), 0);
        EXPECT_EQ(attachments.size(), 1u);

        // The -1 keeps a count that was never written from passing as zero changes.
        int second = -1;
        ASSERT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, &second, nullptr, nullptr,
                                    &option, tvnSync::PassAll, &log),
                  0);
        EXPECT_EQ(second, 0);
        pc.Close(0);
    }
    delete source;
    // Compared after the source is gone, so files touched while it closes are noticed too.
    EXPECT_EQ(MessageFiles(storeFolder), before);
    platform::UseRegistryFile({});
}

// What the drive holds reaches a second PC whose store has the same folders
// but no mail; a further pass there changes nothing.
template <class Builder, class Source>
void MailsComeBackFromTheStoreIntoAnotherStore(
    std::string (*registryText)(const std::filesystem::path& storeFolder)) {
    tvn::testfiles::TemporaryFolder folder;
    platform::UseRegistryFile(folder.path() / "registry.reg");
    // Builds the same two folders each time and adds the mails on request, so the second store
    // differs from the first just by being empty. The builder ends with the call.
    auto build = [&](const fs::path& root, bool withMail) {
        Builder builder(root);
        const auto inbox = builder.Special(FOLDER_INBOX);
        const auto projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        if (!withMail)
            return;
        builder.AddMessage(inbox, WithAttachment);
        builder.AddMessage(projects, Plain);
    };
    build(folder.path() / "First", true);

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    // Each call uses a new source. A step runs only if the ones before it succeeded, so the first
    // error code is what comes back, and the adaptor is closed in either case.
    auto pass = [&](int& changes) {
        IDB* source = new Source();
        int result = 0;
        {
            CDBAdaptor pc(&source);
            result = pc.Open(FORCE_READ, u"");
            // Filling the default root belongs to the direction from PC to drive; the later passes
            // skip it.
            if (result == 0 && option.sourcePc)
                result = tvnSync::FillWithDefaultRoot(drive.store.get(), &pc);
            if (result == 0)
                result = tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, &changes, nullptr,
                                           nullptr, &option, tvnSync::PassAll, &log);
            pc.Close(0);
        }
        delete source;
        return result;
    };
    int changes = 0;
    ASSERT_EQ(pass(changes), 0);

    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity, tvnItem::kKindMail), 0);
    ASSERT_EQ(stored.size(), 2u);
    // The listing holds identities alone, so each mail is loaded in full before it is saved again.
    for (const tvnItem::CSuperItem& listed : stored) {
        tvnItem::CSuperItem mail(tvnItem::kKindMail);
        mail.SetcId(listed.GetId());
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&mail, &found, kDetailFull), 0);
        // Marks the mail as new on the drive, so that the next pass has to create it on the second
        // PC.
        mail.SetcState(tvnSync::ItemCreatedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&mail, mail.GetId(), 1), 0);
    }

    build(folder.path() / "Second", false);
    // The caller supplies the registry text for the second folder, because the mail programs
    // served here differ in it. From here on a new source is meant to open that store.
    platform::SeedRegistry(registryText(folder.path() / "Second"));
    option.sourcePc = false;
    ASSERT_EQ(pass(changes), 0);
    EXPECT_EQ(MessageFiles(folder.path() / "Second").size(), 2u);

    // Reads the second store through a fresh source without the adaptor, so the result is checked
    // apart from the synchronisation.
    Source second;
    ASSERT_EQ(second.Open(0, u""), 0);
    ItemList mails;
    ASSERT_EQ(second.GetItemList(mails, u"ALL", FULL_ITEM, tvnItem::kKindMail), 0);
    std::set<std::u16string> subjects;
    std::size_t attachments = 0;
    // The list was asked for mails alone, which makes the static cast valid. Full detail is needed
    // for the attachments to come along with the mail.
    for (tvnItem::ISynchronizableItem* item : mails) {
        auto* mail = static_cast<tvnItem::CMailItem*>(item);
        subjects.insert(mail->GetcSubject());
        attachments += mail->cAttachedFiles.size();
    }
    // The items are handed back to the source before it closes; subjects and counts were copied
    // out above.
    second.FreeList(mails);
    second.Close();
    EXPECT_EQ(subjects, (std::set<std::u16string>{u"Rapport été", u"plain"}));
    EXPECT_EQ(attachments, 1u);

    // Now the second store is full, and one more pass in the same direction must neither count a
    // change nor touch the set of files.
    const std::set<std::string> before = MessageFiles(folder.path() / "Second");
    int again = -1;
    ASSERT_EQ(pass(again), 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(MessageFiles(folder.path() / "Second"), before);
    platform::UseRegistryFile({});
}

} // namespace mail_sync_test
