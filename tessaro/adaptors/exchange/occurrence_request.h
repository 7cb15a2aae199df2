#pragma once

// The changed and deleted occurrences of a series, written after the series
// itself: the server keeps them only on occurrences named by the series' id
// and their position in it, and drops them whenever the pattern is set.

#include "tessaro/adaptors/exchange/delete_item_request.h"
#include "tessaro/adaptors/exchange/update_item_request.h"

#include <string>
#include <vector>

class RecurrencePattern;
class Time64Value;

struct OccurrenceChange {
    int index = 0; // position in the series, from 1
    bool deleted = false;
    // For a changed occurrence: its times as the answers give them, and the
    // fields it holds apart from the series (empty: as the series).
    std::u16string start, end;
    std::u16string subject, location, allDay, reminderSet, reminderMinutes;
};

// The position in the series of the occurrence on the day of `originalStart`;
// 0 when the pattern puts no occurrence on that day.
int OccurrencePosition(RecurrencePattern& pattern, const Time64Value& originalStart);

// The pattern's changed and deleted occurrences by position. One whose day the
// pattern does not reach cannot be named on the server; `unplaced` counts them.
std::vector<OccurrenceChange> SeriesExceptions(RecurrencePattern& pattern, int* unplaced);

class COccurrenceDeleteRequest : public CDeleteItemRequest {
public:
    COccurrenceDeleteRequest(std::u16string seriesId, std::vector<int> indexes);
    const std::string& GetRequestXML() override;

private:
    std::u16string seriesId_;
    std::vector<int> indexes_;
};

class COccurrenceUpdateRequest : public CUpdateItemRequest {
public:
    COccurrenceUpdateRequest(std::u16string seriesId, std::vector<OccurrenceChange> changes);
    void GetItemChangesXML(XmlWriter& writer) override;

private:
    std::u16string seriesId_;
    std::vector<OccurrenceChange> changes_;
};
