/*
 * Adapts the log's abstract interfaces to the user interface, so that the log code can fill a list
 * and read texts without knowing the controls.
 */
#pragma once

// The synchronisation log's view of a report-view list control, and the
// catalogue texts the log reads.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/items/dialog_log.h"

class LogListOfControl : public tvnSync::LogListControl {
public:
    explicit LogListOfControl(CListCtrl& list) : cList(list) {}

    int InsertColumn(int column, const std::u16string& title, int alignment, int width) override;
    int InsertItem(int row, const std::u16string& text, int image, std::intptr_t data) override;
    int SetItemText(int row, int column, const std::u16string& text) override;
    int GetStringWidth(const std::u16string& text) override;
    int SetColumnWidth(int column, int width) override;

private:
    // Held by reference and not owned, so the list control must outlive this object.
    CListCtrl& cList;
};

// One object plays both roles: it returns itself as the allocator, so that pointer is valid only
// while the object lives, and both string getters give the same text for an id.
class CatalogueLogTexts : public tvnSync::LogTexts, public tvnSync::LocalizedAllocator {
public:
    std::u16string GetLocalizedString(int messageId) const override;
    const tvnSync::LocalizedAllocator* GetLocalizedAllocator() const override { return this; }
    std::u16string GetString(int messageId) const override { return GetLocalizedString(messageId); }
};
