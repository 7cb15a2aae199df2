#pragma once

// A task: a calendar entry with a status and a degree of completion.

#include "tessaro/items/calendar_item.h"

namespace tvnItem {

class CTaskItem : public CCalendarItem {
public:
    CTaskItem();
    CTaskItem(const CTaskItem& other);

    using CCalendarItem::isAllTheSame;
    using CCalendarItem::operator=;
    // Answers false unless other is a task.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CTaskItem& operator=(const ISynchronizableItem& other) override;
    void Reset() override;

    // The completion counts in whole hundredths.
    virtual bool isAllTheSame(const CTaskItem* other) const;
    virtual CTaskItem& operator=(const CTaskItem& other);
    virtual int SetcStatus(int value);
    virtual int SetcAdvance(double value);
    virtual const int& GetcStatus() const;
    virtual int GetcStatus(int& out) const;
    virtual const double& GetcAdvance() const;
    virtual int GetcAdvance(double& out) const;

    int cStatus = 0;
    double cAdvance = 0.0;
};

} // namespace tvnItem
