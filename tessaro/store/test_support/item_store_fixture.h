/*
 * Lets a test run a store on a throwaway file and look at that file from outside. StoreInFolder
 * owns the folder and the store: Create opens the store, and the reopening calls put a new store
 * object on the same file, so nothing held in the old object carries over. SqliteTool reads the
 * file through a separate process. Mail builds a filled item with the help of Recipient and
 * Attachment, whose texts follow from the ids, so a test can work out the values it expects.
 */
#pragma once

// Shared by the item store's tests: a store in a temporary folder, the
// sqlite command-line tool run on its file, and one sample item per kind.

#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/sms_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_db.h"
#include "testing/files/temporary_folder.h"

#include <cstdio>
#include <memory>
#include <string>

namespace store_test {

// The bit every failed store call's result carries.
inline constexpr int failureBit = 0x40000000;

// The blobs the store's deposit holds.
inline int BlobCount(tvnDB::CSQLLiteDB_v40& store) {
    // The call's own result is dropped, so 0 is the answer if it leaves the count untouched.
    int blobs = 0;
    store.GetDeposit()->GetItemCount(blobs);
    return blobs;
}

using namespace tvnItem;

// The command-line tool's answer to one command on the file.
inline std::string SqliteTool(const std::string& file, const std::string& command) {
    // The shell reads this line: the command may hold single quotes, as SQL texts need, but no
    // double quote, dollar sign or backquote, and the path no single quote. Error messages are
    // joined to the output, since the exit status is not passed on.
    const std::string line = "sqlite3 '" + file + "' \"" + command + "\" 2>&1";
    std::string output;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t count = 0;
    // The length is passed to append because the output is not zero-terminated and may hold zero
    // bytes.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

class StoreInFolder {
public:
    // Only the path is set here; a test calls Create before it uses the store.
    StoreInFolder() { store->SetFilePath(path()); }

    std::u16string path() const { return folder.Wide("Data/Sync.4.0.db"); }
    std::string narrowPath() const { return folder.Narrow("Data/Sync.4.0.db"); }
    int Create(const std::u16string& password = u"secret") {
        return store->Open(0x42, password);
    }
    // The old store is closed before its replacement opens the same file. The path belongs to the
    // object and must be set again, and references taken from the old store are dead afterwards.
    int Reopen(const std::u16string& password = u"secret") {
        store->Close(0);
        store = std::make_unique<tvnDB::CSQLLiteDB_v40>();
        store->SetFilePath(path());
        return store->Open(1, password);
    }

    // Reopened to give up on a lock held elsewhere almost at once.
    int ReopenImpatient(int busyTimeoutMilliseconds) {
        store->Close(0);
        store = std::make_unique<tvnDB::CSQLLiteDB_v40>();
        store->SetFilePath(path());
        // Set before Open, so that the short wait is already in place when the opening meets a
        // lock.
        store->SetBusyTimeout(busyTimeoutMilliseconds);
        return store->Open(1, u"secret");
    }

    // Declared before the store, so it is built first and destroyed last: the store lets go of its
    // file before the folder goes.
    tvn::testfiles::TemporaryFolder folder;
    std::unique_ptr<tvnDB::CSQLLiteDB_v40> store = std::make_unique<tvnDB::CSQLLiteDB_v40>();
};

// The addresses and the name are derived from the id, so recipients with different ids differ in
// each of them. The accented name shows up a wrong text conversion.
inline CDestItem Recipient(const std::u16string& id, const std::u16string& parent, int flag) {
    CDestItem recipient;
    recipient.SetcId(id);
    recipient.SetcIdParent(parent);
    recipient.SetcState(1);
    recipient.SetcAdress(u"/o=Org/cn=" + id);
    recipient.SetcSMTPAdress(id + u"@example.org");
    recipient.SetcDisplayName(u"Réné " + id);
    recipient.SetcAdressType(u"SMTP");
    recipient.SetcFlag(flag);
    recipient.SetcPhoneNumber(u"+33 6 12 34 56 78");
    return recipient;
}

inline CAttachedItem Attachment(const std::u16string& id, const std::u16string& parent,
                                const std::string& bytes) {
    CAttachedItem attachment;
    attachment.SetcId(id);
    attachment.SetcIdParent(parent);
    attachment.SetcState(1);
    attachment.SetcName(id + u".bin");
    attachment.SetcDisplayName(u"Pièce " + id);
    // Pointer and length are passed together, because the bytes may contain zeros.
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    attachment.SetcSize(bytes.size());
    return attachment;
}

inline CSuperItem Mail(const std::u16string& id, const std::u16string& parent,
                       int attachments = 2, int kind = kKindMail) {
    CSuperItem wrapper(kind);
    // The kind must be one whose item is a CMailItem; for another the cast gives null and the next
    // line would dereference it.
    auto* mail = dynamic_cast<CMailItem*>(wrapper.GetItem());
    mail->SetcId(id);
    mail->SetcIdParent(parent);
    mail->SetcState(2);
    mail->SetcEditable(0x1000);
    mail->SetcSubmit(0x100);
    mail->SetcMoved(0x10000);
    // Needs more than 32 bits: a path that cut it to 32 would give back 0x3456789A.
    mail->SetcDateModif(Time64Value(std::int64_t{0x123456789A}));
    mail->SetcRead(1);
    mail->SetcSubject(u"Objet: été " + id);
    mail->SetcDateReciep(Time64Value(std::int64_t{1700000000}));
    mail->SetcDateSend(Time64Value(std::int64_t{1699999000}));
    mail->SetcFrom(u"Zoë");
    mail->SetcFromAdress(u"zoe@example.org");
    mail->SetcInternetId(u"<" + id + u"@example.org>");
    // The line break and the euro sign, three bytes in UTF-8, make the body sensitive to newline
    // and encoding changes.
    mail->SetcBody(u"Body of " + id + u"\r\nsecond line \u20ac");
    mail->SetcHTMLBody(u"<html><body>Body of " + id + u"</body></html>");
    mail->SetcImportance(2);
    mail->SetcRelayState(1);
    // Other kinds that share the mail item get attachments but no recipients.
    if (kind == kKindMail) {
        CDestItem first = Recipient(u"r1", id, 1);
        CDestItem second = Recipient(u"r2", id, 123);
        mail->AddcTo(first);
        mail->AddcTo(second);
    }
    for (int index = 0; index < attachments; ++index) {
        // The ids run a0, a1 and so on, with one digit for up to ten attachments. The explicit
        // length 10 keeps the leading zero byte, at which a plain C string would end. The sizes
        // grow with the index: 10 bytes, then 110, then 210.
        CAttachedItem attachment =
            Attachment(u"a" + std::u16string(1, u'0' + index), id,
                       std::string("\x00\x01'binary\xff", 10) + std::string(100 * index, 'x'));
        mail->AddcAttachedFiles(attachment);
    }
    return wrapper;
}

} // namespace store_test
