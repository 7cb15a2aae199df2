#pragma once

// The record of one POP3 account of a profile: the account record, plus where
// received mail goes in the profile's store and what happens to the copy on
// the server. The profile's account storage keeps these records in its store.

#include "tessaro/items/account_item.h"

class CPOPAccountItem : public CAccountItem {
public:
    void SetDefaultValue(int seed) override;
    // Only another POP record can be the same.
    bool Compare(const CAccountItem& other, bool different) const override;
    virtual std::string& GetInboxName() { return cInboxName; }
    virtual CPOPAccountItem& SetInboxName(const std::string& name);
    // Empty means the store's default inbox.
    virtual std::string& GetInboxId() { return cInboxId; }
    virtual CPOPAccountItem& SetInboxId(const std::string& id);
    virtual int& GetLeaveOnServer() { return leaveOnServer; }
    virtual CPOPAccountItem& SetLeaveOnServer(int leave);
    virtual int& GetRemoveAfterTrash() { return removeAfterTrash; }
    virtual CPOPAccountItem& SetRemoveAfterTrash(int remove);
    // Seconds; 0 for never.
    virtual int& GetRemoveAfterXDay() { return removeAfterXDay; }
    virtual CPOPAccountItem& SetRemoveAfterXDay(int seconds);
    using CAccountItem::isAllTheSame;
    virtual bool isAllTheSame(const CPOPAccountItem& other, bool different) const;

    bool operator==(const CPOPAccountItem& other) const { return Compare(other, false); }
    bool operator!=(const CPOPAccountItem& other) const { return Compare(other, true); }

private:
    std::string cInboxName;
    std::string cInboxId;
    int leaveOnServer = 0;
    int removeAfterTrash = 0;
    int removeAfterXDay = 0;
};
