#pragma once

// The log of a synchronisation run: the interface the sync engine reports
// every action on an item to, and the one-line text of an item.

#include "tessaro/items/super_item.h"

#include <string>

namespace tvnSync {

// The catalogue texts the log needs, as the application core provides them.
class LocalizedAllocator {
public:
    virtual ~LocalizedAllocator() = default;
    virtual std::u16string GetString(int messageId) const = 0;
};

class LogTexts {
public:
    virtual ~LogTexts() = default;
    // The catalogue text of the id in the current language.
    virtual std::u16string GetLocalizedString(int messageId) const = 0;
    // Null before the application has registered its allocator.
    virtual const LocalizedAllocator* GetLocalizedAllocator() const = 0;
};

// Answer of AddItemAction for a kind the log does not show.
inline constexpr int kKindNotLogged = 0x10011;

class SyncLog {
public:
    // texts must outlive the log.
    explicit SyncLog(const LogTexts& texts) : texts_(texts) {}
    virtual ~SyncLog() = default;
    SyncLog(const SyncLog&) = delete;
    SyncLog& operator=(const SyncLog&) = delete;

    virtual int Initialize() = 0;
    virtual int Uninitialize() = 0;
    // Logs the action on the item the wrapper holds; 0x10011 for the base
    // kind and kinds outside the table.
    virtual int AddItemAction(int errorCode, int actionCode, const tvnItem::CSuperItem& item);
    virtual int AddAction(int errorCode, int actionCode, const tvnItem::CPyxItem& item) = 0;
    virtual int IncrementItemCount() = 0;
    virtual int IncrementActionCount() = 0;
    // The line in the ANSI code page.
    virtual std::string GetItemLineA(const tvnItem::CPyxItem& item) const;
    // A catalogue label and the details of the item's kind, at most 70 characters.
    virtual std::u16string GetItemLine(const tvnItem::CPyxItem& item) const;

protected:
    const LogTexts& texts_;
};

} // namespace tvnSync
