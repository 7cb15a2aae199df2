/*
 * Test doubles for the two sides the log works with: one answers its text lookups, the other takes
 * its list calls and keeps them for inspection.
 */
#pragma once

// The English catalogue texts the synchronisation log uses, and a list
// control that records what the log shows.

#include "tessaro/items/dialog_log.h"

#include <string>
#include <vector>

// One object plays both roles. Built with withAllocator it hands itself out as the allocator, so
// that pointer is valid only as long as the object; built without, it answers null, which lets a
// test take both paths.
class EnglishLogTexts : public tvnSync::LogTexts, public tvnSync::LocalizedAllocator {
public:
    explicit EnglishLogTexts(bool withAllocator = true) : withAllocator_(withAllocator) {}

    std::u16string GetLocalizedString(int messageId) const override;
    const tvnSync::LocalizedAllocator* GetLocalizedAllocator() const override;
    std::u16string GetString(int messageId) const override { return GetLocalizedString(messageId); }

private:
    bool withAllocator_;
};

class RecordingListControl : public tvnSync::LogListControl {
public:
    struct Column {
        std::u16string title;
        int alignment;
        int width;
    };
    struct Row {
        std::u16string action;
        int image;
        std::intptr_t data;
        // Stays empty until SetItemText is called for column 1.
        std::u16string description;
    };

    int InsertColumn(int column, const std::u16string& title, int alignment, int width) override;
    int InsertItem(int row, const std::u16string& text, int image, std::intptr_t data) override;
    int SetItemText(int row, int column, const std::u16string& text) override;
    // Ten pixels per character.
    int GetStringWidth(const std::u16string& text) override;
    int SetColumnWidth(int column, int width) override;

    std::vector<Column> columns;
    std::vector<Row> rows;
};
