/*
 * Turns an item into one short line of text and passes loggable items on to AddAction, which a
 * derived class supplies. GetItemLine picks a catalogue label by the item's cObjectType,
 * AddKindDetails appends fields chosen by its C++ class, and Shorten limits the length.
 * AddItemAction goes by the wrapper's kind instead.
 */
#include "tessaro/items/sync_log.h"

#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/toolbox/conversions.h"

namespace tvnSync {

namespace {

using namespace tvnItem;

constexpr std::size_t kLongestLine = 70;

// An empty detail adds nothing, not even the separator, unless always is set. Files and favourites
// set it, so their line ends in the bare separator when the id or name is empty.
void AddDetail(std::u16string& line, const std::u16string& detail, bool always = false) {
    if (detail.empty() && !always)
        return;
    line += u" - ";
    line += detail;
}

std::u16string Shorten(std::u16string line, bool isFile) {
    if (line.size() <= kLongestLine)
        return line;
    // Keeps both ends of the line: 32 + 5 + 33 = 70 characters. The other cut gives 66 + 3 = 69.
    if (isFile)
        return line.substr(0, 32) + u" ... " + line.substr(line.size() - 33);
    return line.substr(0, 66) + u"...";
}

// Answers 0 for kinds without a label, among them attachments, recipients and text messages;
// GetItemLine then writes a generic line with the id.
int LabelOf(int kind) {
    switch (kind) {
    case kKindMail:
        return 401;
    case kKindPost:
        return 4245;
    case kKindContact:
        return 1072;
    case kKindFolder:
        return 1616;
    case kKindNotes:
        return 1094;
    case kKindCalendar:
        return 1065;
    case kKindTask:
        return 1097;
    case kKindFile:
        return 1044;
    case kKindBookmark:
        return 1608;
    case kKindDistributionList:
        return 1609;
    default:
        return 0;
    }
}

void AddKindDetails(std::u16string& line, const CPyxItem& item) {
    if (const auto* contact = dynamic_cast<const CContactItem*>(&item)) {
        const std::u16string name = contact->cFirstName + u" " + contact->cLastName;
        // Two empty names join to a single space, which AddDetail would not take for empty.
        if (name != u" ")
            AddDetail(line, name);
        AddDetail(line, contact->cCompany);
        AddDetail(line, contact->cEmail1);
        return;
    }
    if (const auto* mail = dynamic_cast<const CMailItem*>(&item)) {
        // The cast also matches classes derived from CMailItem; the sender is shown only for
        // objects typed as mail or post.
        if (item.cObjectType == kKindMail || item.cObjectType == kKindPost)
            AddDetail(line, mail->cFrom);
        AddDetail(line, mail->cSubject);
        return;
    }
    if (const auto* folder = dynamic_cast<const CFolder*>(&item))
        return AddDetail(line, folder->cNom);
    if (const auto* note = dynamic_cast<const CNotesItem*>(&item))
        return AddDetail(line, note->cSubject);
    if (dynamic_cast<const CFileItem*>(&item) != nullptr)
        return AddDetail(line, item.cId, true);
    if (const auto* favourite = dynamic_cast<const CBookMarkItem*>(&item))
        return AddDetail(line, favourite->cName, true);
    if (const auto* list = dynamic_cast<const CDistributionList*>(&item))
        return AddDetail(line, list->cName);
}

} // namespace

int SyncLog::AddItemAction(int errorCode, int actionCode, const CSuperItem& item) {
    switch (item.GetKind()) {
    case kKindMail:
    case kKindContact:
    case kKindFolder:
    case kKindAttachment:
    case kKindNotes:
    case kKindCalendar:
    case kKindTask:
    case kKindDest:
    case kKindFile:
    case kKindBookmark:
    case kKindDistributionList:
    case kKindSms:
    case kKindPost:
        break;
    default:
        return kKindNotLogged;
    }
    // A listed kind can still lack an item, for instance after a move; AddAction is then not
    // called.
    if (item.GetItem() == nullptr)
        return 0;
    return AddAction(errorCode, actionCode, *item.GetItem());
}

std::string SyncLog::GetItemLineA(const CPyxItem& item) const {
    std::string line;
    // Calls the virtual GetItemLine, so a derived class that changes the line changes this form
    // too.
    WStringToString(GetItemLine(item), line, 0);
    return line;
}

std::u16string SyncLog::GetItemLine(const CPyxItem& item) const {
    const int label = LabelOf(item.cObjectType);
    if (label == 0)
        return Shorten(u"Item - " + item.cId, false);
    // Fetched only once a label is known, so the generic line above works without an allocator.
    const LocalizedAllocator* allocator = texts_.GetLocalizedAllocator();
    if (allocator == nullptr)
        return std::u16string();
    std::u16string line = allocator->GetString(label);
    AddKindDetails(line, item);
    return Shorten(std::move(line), item.cObjectType == kKindFile);
}

} // namespace tvnSync
