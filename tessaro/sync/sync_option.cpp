/*
 * Gives the sync option interface its shared behaviour: defaults for derived classes, the size
 * notification, and two folder questions answered from the e-mail and file policies. Both
 * questions walk the same folder rules but read different flags and start from different answers.
 */
#include "tessaro/sync/sync_option.h"

#include "tessaro/items/folder.h"

namespace tvnSync {

namespace {

constexpr int kMailClientKinds = tvnItem::kKindMail | tvnItem::kKindContact | tvnItem::kKindNotes |
                                 tvnItem::kKindCalendar | tvnItem::kKindTask;

bool IsMailClientKind(int kind) {
    return kind == tvnItem::kKindMail || kind == tvnItem::kKindContact ||
           kind == tvnItem::kKindNotes || kind == tvnItem::kKindCalendar ||
           kind == tvnItem::kKindTask;
}

} // namespace

void ISyncOption::Assign(const ISyncOption&) {}

bool ISyncOption::IsAllowed(int) {
    return true;
}

// Both figures start at 0 and the result of the estimate is not looked at, so observers are
// notified in any case. The notification is a local object: an observer must not keep its address.
int ISyncOption::SendUpdateSizeNotification(tvnDB::IDB* source, bool reset) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    GetEstimatedSize(low, high, source, reset);
    CEstimatedSizeNotification notification(low, high);
    SetChanged();
    NotifyObservers(&notification);
    return 0;
}

bool ISyncOption::ShouldISyncThisFolder(const tvnItem::CFolder& folder) const {
    const int kind = folder.GetcItemType();
    if (IsMailClientKind(kind))
        return GetEmailPolicy().ShouldSyncKind(kind);
    if (kind != tvnItem::kKindFile)
        return true;
    // The last matching rule decides; with none, a file folder is not selected by default.
    bool answer = false;
    // Paths are compared exactly, and the loop does not stop at a match, so rule order matters.
    for (const CConfigurableFolder& rule : GetFilePolicy().GetPolicyGroup().cFolderRules) {
        if (rule.ExpandedPath() == folder.GetcId())
            answer = rule.cShouldSync;
    }
    return answer;
}

// Kinds are tested as bits here, so a folder may be both mail and file. A matching file rule then
// replaces the e-mail policy's answer; with none, that answer stands, or true for a plain file
// folder.
bool ISyncOption::CanISyncThisFolder(const tvnItem::CFolder& folder) const {
    const int kind = folder.GetcItemType();
    bool answer = true;
    if (kind & kMailClientKinds)
        answer = GetEmailPolicy().CanSyncKind(kind);
    if (!(kind & tvnItem::kKindFile))
        return answer;
    for (const CConfigurableFolder& rule : GetFilePolicy().GetPolicyGroup().cFolderRules) {
        if (rule.ExpandedPath() == folder.GetcId())
            answer = rule.cCanSync;
    }
    return answer;
}

} // namespace tvnSync
