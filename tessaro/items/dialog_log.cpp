/*
 * Turns reported synchronisation actions into rows of a list control and remembers what is needed
 * to size the description column. The control has to be set before Initialize can add the columns;
 * AddAction then inserts rows and tracks the widest description, which SetMaxColumnWidth uses and
 * clears. The item and action counters are separate and change only through their own increment
 * calls.
 */
#include "tessaro/items/dialog_log.h"

#include "platform/text/format.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

namespace tvnSync {

namespace {

// Catalogue ids of the column titles and action texts.
constexpr int kTextAction = 51;
constexpr int kTextCopy = 52;
constexpr int kTextDescription = 53;
constexpr int kTextMoved = 54;
constexpr int kTextRemove = 55;
constexpr int kTextUpdate = 56;

bool IsMarkedAction(int action) {
    return action == 64 || action == 128;
}

} // namespace

int DialogLog::SetcCListCtrl(LogListControl* listControl) {
    listControl_ = listControl;
    return 0;
}

int DialogLog::Initialize() {
    // Without a control the columns stay pending, so a later call can still insert them.
    if (!columnsPending_ || listControl_ == nullptr)
        return 0;
    listControl_->InsertColumn(0, texts_.GetLocalizedString(kTextAction), kColumnAlignCentre, 100);
    listControl_->InsertColumn(1, texts_.GetLocalizedString(kTextDescription), kColumnAlignLeft,
                               600);
    columnsPending_ = false;
    return 0;
}

int DialogLog::Uninitialize() {
    return 0;
}

int DialogLog::IncrementItemCount() {
    ++itemCount_;
    return 0;
}

int DialogLog::IncrementActionCount() {
    ++actionCount_;
    return 0;
}

std::u16string DialogLog::ActionText(int actionCode) const {
    // Only the low 16 bits choose the text, but an unlisted code is printed whole: 0x10010 is
    // action 16 and shows as 0x00010010.
    switch (actionCode & 0xFFFF) {
    case 1:
        return texts_.GetLocalizedString(kTextCopy);
    case 2:
        return texts_.GetLocalizedString(kTextUpdate);
    case 4:
        return texts_.GetLocalizedString(kTextRemove);
    case 32:
        return texts_.GetLocalizedString(kTextMoved);
    case 64:
    case 128:
        return texts_.GetLocalizedString(kTextAction);
    default:
        return platform::Format(u"0x%.08x", actionCode);
    }
}

int DialogLog::AddAction(int errorCode, int actionCode, const tvnItem::CPyxItem& item) {
    TraceWrite(20, u"DialogLog::AddAction IN ErrorCode:%d", errorCode);
    if (listControl_ == nullptr)
        return 0;
    const int action = actionCode & 0xFFFF;
    // Action 16 is shown only when it failed.
    if (errorCode == 0 && action == 16)
        return 0;
    const std::u16string description = GetItemLine(item);
    int image = IsMarkedAction(action) ? kImageMarkedAction : kImagePlainAction;
    // A failure overrides the action's own image. The error flag is not cleared by later
    // successes.
    if (errorCode != 0) {
        image = kImageFailedAction;
        errorFlag_ = true;
    }
    const int row = listControl_->InsertItem(0, ActionText(actionCode), image, errorCode);
    // Uses the index InsertItem answered, which need not be the 0 asked for.
    listControl_->SetItemText(row, 1, description);
    widestText_ = std::max(widestText_, listControl_->GetStringWidth(description));
    PumpMessages();
    return 0;
}

int DialogLog::SetMaxColumnWidth(int column) {
    int result = 0;
    if (!columnsPending_ && listControl_ != nullptr && widestText_ > 0)
        result = listControl_->SetColumnWidth(column, widestText_ + 20);
    // Cleared even when no width was set, so the next call counts only rows added after this one.
    // A widest text of 300 gives a column of 320.
    widestText_ = 0;
    return result;
}

} // namespace tvnSync
