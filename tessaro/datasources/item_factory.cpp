/*
 * Turns one item-kind value into a newly allocated item of the matching class. The value is
 * compared as a whole and not bit by bit, so a mask of several kinds matches no case. The caller
 * owns the result.
 */
#include "tessaro/datasources/item_factory.h"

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
#include "tessaro/items/task_item.h"

#include <new>

namespace tvnDB {

using namespace tvnItem;

// A null answer has two causes: an unknown kind, or no memory, since the non-throwing new returns
// null too. Callers have to test the pointer before using it.
ISynchronizableItem* CreateItemByType(std::uint32_t kind) {
    switch (kind) {
    case kKindBase:
        return new (std::nothrow) CPyxItem();
    case kKindMail:
        return new (std::nothrow) CMailItem();
    case kKindContact:
        return new (std::nothrow) CContactItem();
    case kKindFolder:
        return new (std::nothrow) CFolder();
    case kKindAttachment:
        return new (std::nothrow) CAttachedItem();
    case kKindNotes:
        return new (std::nothrow) CNotesItem();
    case kKindCalendar:
        return new (std::nothrow) CCalendarItem();
    case kKindTask:
        return new (std::nothrow) CTaskItem();
    case kKindDest:
        return new (std::nothrow) CDestItem();
    case kKindFile:
        return new (std::nothrow) CFileItem();
    case kKindBookmark:
        return new (std::nothrow) CBookMarkItem();
    case kKindDistributionList:
        return new (std::nothrow) CDistributionList();
    case kKindSms:
        return new (std::nothrow) CSMSItem();
    case kKindPost:
        return new (std::nothrow) CPostItem();
    // Joined kinds end here as well, for example 6, which is 2 | 4.
    default:
        return nullptr;
    }
}

} // namespace tvnDB
