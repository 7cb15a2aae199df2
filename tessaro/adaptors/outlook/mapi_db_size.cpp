// How much data the selected folders hold, estimated from a sample of their
// messages.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/adaptors/outlook/size_sampling.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <vector>

namespace tvnDB {

namespace {

// The window messages are pumped every this many message rows.
constexpr ULONG kRowsBetweenPumps = 11;

// The comparison is on exact text, so a selected id matches only if it is written the way IdTextOf
// writes the ids of the hierarchy rows.
bool IsListed(const std::list<std::u16string>& folders, const std::u16string& id) {
    return std::find(folders.begin(), folders.end(), id) != folders.end();
}

// Whether every filter of the kind takes the item, as the listing decides;
// a filter that cannot tell does not take it.
bool PassesFilters(const DBFilterList& filters, DWORD kind, const ISynchronizableItem& item) {
    // Entries for other kinds and entries without a filter have no say, so a list with nothing for
    // this kind lets the item pass.
    for (const FilterEntry& entry : filters) {
        if ((entry.kindMask & kind) == 0 || entry.filter == nullptr)
            continue;
        bool match = false;
        if (entry.filter->DoesThisItemMatch(&item, match) != 0 || !match)
            return false;
    }
    return true;
}

} // namespace

// Walks the folder trees of the stores and adds up the folders named in the selection. A subfolder
// counts only if it is listed itself; listing its parent isn't enough. If the walk ends with an
// error while the source is still open, size holds what was measured up to then and the error is
// returned beside it.
int CMAPIDBv2::GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders,
                                     std::uint32_t kindMask) {
    if (!isOpen())
        return kNotOpen;
    std::list<std::u16string> ids;
    for (const ISynchronizableItem* folder : folders) {
        if (folder != nullptr)
            ids.push_back(folder->GetcId());
    }
    // The sums are 64-bit and stay apart: total is mail without attachments, attachTotal the
    // attachments. The count of messages runs on across folders, because it decides how densely
    // later folders are sampled.
    std::uint64_t total = 0;
    std::uint64_t attachTotal = 0;
    std::uint32_t count = 0;
    const int result = GetAllFoldersSize(total, attachTotal, count, ids, kindMask, u"");
    // A window that answered meanwhile may have closed the source: what was
    // counted until then is no size of the selection.
    if (!isOpen()) {
        size = 0;
        return kNotOpen;
    }
    // With total 5000 and attachTotal 1200 the answer is 6200 if attachments were asked for, and
    // 5000 if not.
    if ((kindMask & tvnItem::kKindAttachment) != 0)
        total = SaturatingAdd(total, attachTotal);
    // A selection beyond 4 GiB is answered as the largest size, not its low bits.
    size = SaturatedTo32(total);
    return result;
}

// Reads the direct subfolders of each start folder, measures the listed ones and calls itself for
// those that have subfolders. A nested start isn't measured here, because the call that found it
// among its rows did so before descending.
int CMAPIDBv2::GetAllFoldersSize(std::uint64_t& total, std::uint64_t& attachTotal,
                                 std::uint32_t& count, const std::list<std::u16string>& folders,
                                 DWORD kindMask, const std::u16string& startId) {
    std::list<std::u16string> starts;
    // Without a startId the walk begins at the top folder of each store that isn't public; the
    // nested calls pass one folder's id.
    if (startId.empty()) {
        std::vector<StoreTop> tops;
        try {
            ReadStoreTops(tops);
        } catch (...) {
            TraceWrite(10, u"CMAPIDBv2::GetAllFoldersSize CATCH");
            return kMapiCaught;
        }
        // Public folders are not the user's to back up.
        for (const StoreTop& top : tops) {
            if ((top.support & STORE_PUBLIC_FOLDERS) == 0)
                starts.push_back(top.subtreeId);
        }
    } else {
        starts.push_back(startId);
    }
    int result = 0;
    for (const std::u16string& start : starts) {
        // A start that can't be opened is traced and passed over, so that one bad store doesn't
        // stop the others.
        MapiObject<IMAPIFolder> folder(OpenFolder(start, MAPI_BEST_ACCESS));
        if (!folder) {
            TraceWrite(10, u"CMAPIDBv2::GetAllFoldersSize Can't get folder [%s]", start);
            continue;
        }
        MapiRows rows;
        try {
            MapiObject<IMAPITable> table;
            result = folder->GetHierarchyTable(0, table.put());
            if (result != 0)
                continue;
            auto columns = MakeTags(PR_LONGTERM_ENTRYID_FROM_TABLE, PR_ENTRYID, PR_CONTENT_COUNT,
                                    PR_SUBFOLDERS);
            result = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put());
            if (result != 0)
                continue;
        } catch (...) {
            TraceWrite(10, u"CMAPIDBv2::GetAllFoldersSize CATCH");
            result = kMapiCaught;
            continue;
        }
        // The rows are already in memory, so the folder can go now. Otherwise the recursion would
        // hold one open folder per level.
        folder.reset();
        for (ULONG i = 0; i < rows.size(); ++i) {
            // Pumping can run a window procedure that closes the source, so the check has to
            // follow before MAPI is used again.
            PumpMessages();
            if (!isOpen())
                return kNotOpen;
            const SRow& row = rows[i];
            // The long-term id is preferred because the PR_ENTRYID of a table row may be a
            // short-term one, whose text would not match the selection.
            std::u16string id = IdTextOf(FindValue(row, PR_LONGTERM_ENTRYID_FROM_TABLE));
            if (id.empty())
                id = IdTextOf(FindValue(row, PR_ENTRYID));
            // A folder without messages isn't opened at all.
            if (LongOf(FindValue(row, PR_CONTENT_COUNT)) > 0 && IsListed(folders, id))
                MeasureFolder(total, attachTotal, count, kindMask, id);
            if (!BoolOf(FindValue(row, PR_SUBFOLDERS)))
                continue;
            const int nested = GetAllFoldersSize(total, attachTotal, count, folders, kindMask, id);
            // A nested failure ends the remaining rows of this start; the sums gathered so far are
            // kept.
            if (nested != 0) {
                result = nested;
                break;
            }
        }
    }
    return result;
}

// The sums run on across folders, so their values before and after the call give this folder's own
// share. Example: 27 opened messages weighing 54000 bytes and 3 skipped ones add 54000 / 27 * 3 =
// 6000 bytes.
void CMAPIDBv2::MeasureFolder(std::uint64_t& total, std::uint64_t& attachTotal,
                              std::uint32_t& count, DWORD kindMask, const std::u16string& id) {
    const std::uint64_t totalBefore = total;
    const std::uint64_t attachBefore = attachTotal;
    const std::uint32_t countBefore = count;
    std::uint32_t skipped = 0;
    std::uint32_t opened = 0;
    GetAllMessagesSize(total, attachTotal, count, skipped, opened, kindMask, id);
    // The count stays the same if no message was of the asked kinds or the folder couldn't be read
    // to the end, and then there is no average to extrapolate from.
    if (count == countBefore)
        return;
    // The skipped messages weigh what the opened ones weighed on average.
    const std::uint64_t measured = SaturatingSubtract(total, totalBefore);
    const std::uint64_t attachMeasured = SaturatingSubtract(attachTotal, attachBefore);
    total = SaturatingAdd(total, ExtrapolatedBytes(measured, opened, skipped));
    attachTotal = SaturatingAdd(attachTotal, ExtrapolatedBytes(attachMeasured, opened, skipped));
}

// Goes through the folder's messages, opens the sampled ones and adds their sizes, with
// attachments kept apart. It reports how many it opened and skipped, and leaves the extrapolation
// to MeasureFolder.
void CMAPIDBv2::GetAllMessagesSize(std::uint64_t& total, std::uint64_t& attachTotal,
                                   std::uint32_t& count, std::uint32_t& skipped,
                                   std::uint32_t& opened, DWORD kindMask,
                                   const std::u16string& folderId) {
    skipped = 0;
    opened = 0;
    DBFilterList filters;
    GetFiltersList(filters);
    const bool filtering = !filters.empty() && FiltersEnabled();
    try {
        MapiObject<IMAPIFolder> folder(OpenFolder(folderId, MAPI_BEST_ACCESS));
        MapiObject<IMAPITable> table;
        MapiRows rows;
        auto columns = MakeTags(PR_LONGTERM_ENTRYID_FROM_TABLE, PR_ENTRYID, PR_MESSAGE_SIZE,
                                PR_LAST_MODIFICATION_TIME, PR_MESSAGE_CLASS_W, PR_MESSAGE_CLASS_A);
        if (!folder || folder->GetContentsTable(0, table.put()) != 0 ||
            HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put()) != 0) {
            FreeFilterList(filters);
            return;
        }
        // The share depends on the messages counted in earlier folders. Since count is raised only
        // after the loop, the share stays fixed within one folder, and the first folder measured
        // starts from 0.
        SamplingRuns runs(SampledSharePercent(count));
        std::uint32_t counted = 0;
        for (ULONG i = 0; i < rows.size(); ++i) {
            // Rows 0, 11, 22 and so on pump.
            if (i % kRowsBetweenPumps == 0)
                PumpMessages();
            // A break and not a return, so that the filter list is still freed below.
            if (!isOpen())
                break;
            const SRow& row = rows[i];
            int kind = 0;
            AnalyzeType(TextOf(row, PR_MESSAGE_CLASS_W, PR_MESSAGE_CLASS_A), &kind);
            // Messages of unknown or unwanted kinds are dropped before the sampling, so they use
            // up no place in its runs.
            if (kind == 0 || (static_cast<DWORD>(kind) & kindMask) == 0)
                continue;
            ++counted;
            if (!runs.NextIsOpened()) {
                ++skipped;
                continue;
            }
            // Counted before the opening is tried: a message that then can't be opened weighs
            // nothing but still enters the average.
            ++opened;
            const SPropValue* entryId = FindValue(row, PR_ENTRYID);
            if (entryId == nullptr)
                continue;
            ULONG type = 0;
            MapiObject<IUnknown> object;
            if (folder->OpenEntry(entryId->Value.bin.cb,
                                  reinterpret_cast<LPENTRYID>(entryId->Value.bin.lpb), nullptr,
                                  MAPI_BEST_ACCESS, &type, object.put()) != 0 ||
                type != MAPI_MESSAGE)
                continue;
            auto* message = AsInterface<IMessage>(object.get());

            // The filters see the modification time as both dates of the mail, because the columns
            // hold no delivery time. A row without it gives 0.
            const SPropValue* modified = FindValue(row, PR_LAST_MODIFICATION_TIME);
            const std::int64_t stamp =
                modified != nullptr ? outlook::StoreTimeToSeconds(modified->Value.ft) : 0;
            tvnItem::CMailItem mail;
            mail.SetcDateModif(Time64Value(stamp));
            mail.SetcDateReciep(Time64Value(stamp));

            const LONG messageSize = LongOf(FindValue(row, PR_MESSAGE_SIZE));
            std::uint64_t size = messageSize > 0 ? static_cast<std::uint64_t>(messageSize) : 0;
            MapiObject<IMAPITable> attachments;
            MapiRows attachmentRows;
            auto sizes = MakeTags(PR_ATTACH_SIZE);
            // If the attachments can't be listed, the mail keeps its full size and nothing is
            // added to attachTotal.
            if (message->GetAttachmentTable(0, attachments.put()) == 0 &&
                HrQueryAllRows(attachments.get(), sizes.get(), nullptr, nullptr, 0,
                               attachmentRows.put()) == 0) {
                for (ULONG a = 0; a < attachmentRows.size(); ++a) {
                    const LONG attachmentSize =
                        LongOf(FindValue(attachmentRows[a], PR_ATTACH_SIZE));
                    const std::uint64_t bytes =
                        attachmentSize > 0 ? static_cast<std::uint64_t>(attachmentSize) : 0;
                    // The message size includes its attachments, so each is taken off whether or
                    // not a filter accepts it. A message of 5000 with attachments of 1200 and 800
                    // leaves 3000 for the mail. Saturating keeps the unsigned size from wrapping
                    // when the attachments add up to more.
                    size = SaturatingSubtract(size, bytes);
                    if (!filtering) {
                        attachTotal = SaturatingAdd(attachTotal, bytes);
                        continue;
                    }
                    tvnItem::CAttachedItem attachment;
                    attachment.SetcSize(bytes);
                    if (PassesFilters(filters, tvnItem::kKindAttachment, attachment))
                        attachTotal = SaturatingAdd(attachTotal, bytes);
                }
            }
            mail.SetcSize(size);
            // A mail the filters leave out counts for nothing, however many
            // filters leave it out.
            if (!filtering || PassesFilters(filters, tvnItem::kKindMail, mail))
                total = SaturatingAdd(total, size);
        }
        count += counted;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetAllMessagesSize CATCH");
    }
    // Reached after a normal end and after an exception alike; the early return above frees the
    // list itself.
    FreeFilterList(filters);
}

} // namespace tvnDB
