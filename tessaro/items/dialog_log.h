#pragma once

// The log that the synchronisation progress window shows: a two-column list
// with the newest action on top. The list control belongs to the window and
// is reached through the small interface below.

#include "tessaro/items/sync_log.h"

#include <cstdint>

namespace tvnSync {

// Column alignments of InsertColumn, as the list control takes them.
inline constexpr int kColumnAlignLeft = 0;
inline constexpr int kColumnAlignCentre = 2;

// Row images of the progress window's list.
inline constexpr int kImagePlainAction = 0;
inline constexpr int kImageFailedAction = 1;
inline constexpr int kImageMarkedAction = 2;

// The operations of the window's list control that the log uses.
class LogListControl {
public:
    virtual ~LogListControl() = default;
    virtual int InsertColumn(int column, const std::u16string& title, int alignment, int width) = 0;
    // Inserts a row with its column-0 text, image and data; answers its index.
    virtual int InsertItem(int row, const std::u16string& text, int image, std::intptr_t data) = 0;
    virtual int SetItemText(int row, int column, const std::u16string& text) = 0;
    // The width of the text in the control's font, in pixels.
    virtual int GetStringWidth(const std::u16string& text) = 0;
    virtual int SetColumnWidth(int column, int width) = 0;
};

class DialogLog : public SyncLog {
public:
    explicit DialogLog(const LogTexts& texts) : SyncLog(texts) {}

    // Inserts the two columns the first time only.
    int Initialize() override;
    int Uninitialize() override;
    int AddAction(int errorCode, int actionCode, const tvnItem::CPyxItem& item) override;
    int IncrementItemCount() override;
    int IncrementActionCount() override;

    // Not owned; while null nothing is shown.
    int SetcCListCtrl(LogListControl* listControl);
    // Fits the column to the widest description shown since the last call.
    int SetMaxColumnWidth(int column);

    bool HasError() const { return errorFlag_; }
    int GetItemCount() const { return itemCount_; }
    int GetActionCount() const { return actionCount_; }

private:
    std::u16string ActionText(int actionCode) const;

    bool errorFlag_ = false;
    LogListControl* listControl_ = nullptr;
    bool columnsPending_ = true;
    int itemCount_ = 0;
    int actionCount_ = 0;
    int widestText_ = 0;
};

} // namespace tvnSync
