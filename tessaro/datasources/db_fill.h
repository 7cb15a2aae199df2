#pragma once

// Fills a current-interface source with sample folders and items: every
// default folder the source supports, a few items in each, and typed
// sub-folders. Items fill themselves through SetDefaultValue with a
// process-wide sample number that only grows, so every generated item gets
// its own sample values. Every operation runs on the caller's thread and
// undoes nothing when a step fails.

#include "platform/win32/types.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/time64_value.h"

#include <cstdint>
#include <string>

namespace tvnItem {
class CMailItem;
} // namespace tvnItem

namespace tvnDB {

class DBFill {
public:
    DBFill() = delete;

    // Makes everything the source supports, whichever sample bit the mode
    // holds; answers the last step's result.
    static int Fill(IDB* source, DWORD mode);

    // Each inserts count items into one folder and answers 0 or the code of
    // the first failing insert.
    static int FillWithContacts(IDB* source, unsigned int count);
    static int FillWithNamedContacts(IDB* source, unsigned int count);
    static int FillWithItems(IDB* source, DWORD kind, const std::u16string& parentId,
                             unsigned int count);

    // A kind the factory does not make inserts nothing and answers 0.
    static int InsertSampleItem(IDB* source, unsigned int n, const std::u16string& parentId,
                                const Time64Value& date, DWORD state, DWORD kind);
    // name goes in as the folder's id and comes back as the id the source
    // gave it; count items of kind type are made inside.
    static int InsertSampleFolder(IDB* source, std::u16string& name, const std::u16string& parentId,
                                  DWORD type, unsigned int count);
    // Four folders "FOLDER_<i>_type_0x<type>" holding i items each, when the
    // source supports folders.
    static int InsertTypedFolders(IDB* source, const std::u16string& parentId, DWORD type);
    // The members are separate recipient items whose parent is the list.
    static int InsertSampleDistributionList(IDB* source, unsigned int n,
                                            const std::u16string& parentId, const Time64Value& date,
                                            DWORD state, unsigned int memberCount);
    // subKind 256 adds recipients, 16 attachments.
    static int InsertSampleMail(IDB* source, unsigned int n, const std::u16string& parentId,
                                const Time64Value& date, DWORD state, DWORD subKind,
                                unsigned int subCount);
    // 0x10004 without a mail.
    static int AddSampleRecipients(tvnItem::CMailItem* mail, unsigned int count, IDB* source);
    static int AddSampleAttachments(tvnItem::CMailItem* mail, unsigned int count, IDB* source);

    static int FillDefaultContact(ISynchronizableItem* contact, IDB* source, unsigned int n);
    // Gives a contact a numbered name, a mail address and a mobile number
    // drawn from fixed sample lists; 1 when item is not a contact.
    static int FillNamedContact(ISynchronizableItem* item, IDB* source, unsigned int n);

    // low + a share of span taken from the filler's own 15-bit generator.
    static int RandomInRange(int low, int span);
};

} // namespace tvnDB
