#pragma once

// The SMTP account record: the account record and whether to authenticate.

#include "tessaro/items/account_item.h"

class CSMTPAccountItem : public CAccountItem {
public:
    // Port 25, no TLS, no authentication.
    CSMTPAccountItem();

    void SetDefaultValue(int seed) override;
    // Only another SMTP record can be the same.
    bool Compare(const CAccountItem& other, bool different) const override;
    virtual bool GetcUseAuth() const { return useAuth; }
    virtual CSMTPAccountItem& SetcUseAuth(bool use);

    using CAccountItem::isAllTheSame;
    bool isAllTheSame(const CSMTPAccountItem& other, bool different) const;

private:
    bool useAuth = false;
};
