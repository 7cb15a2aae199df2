#pragma once

// The VCALENDAR root of one iCalendar file: its top-level properties and
// components, the default VERSION and PRODID, and the event helpers the
// calendar source uses.

#include "tessaro/adaptors/icalendar/ics_components.h"
#include "tessaro/adaptors/icalendar/ics_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CICSObject : public CICSFile {
public:
    using CancelStateChecker = unsigned char (*)(std::uint32_t userData);

    CICSObject() = default;
    virtual ~CICSObject() = default;
    CICSObject(const CICSObject&) = delete;
    CICSObject& operator=(const CICSObject&) = delete;

    void SetCancelStateChecker(CancelStateChecker checker, std::uint32_t userData);
    int Load(const std::u16string& path);
    int LoadFromBuffer(const std::string& text);
    int LoadObjects();
    virtual void ChekDefaultPropertiesAndSetThem();
    int PrepareDataForSaving();
    int Flush(const std::u16string& path);
    int SaveToBuffer(std::string& out);
    void Clear() { ClearObjectStructure(); }
    void ClearObjectStructure() { items_.clear(); }
    int IsLoaded() const { return cLoaded; }
    const std::u16string& GetPath() const { return path_; }

    int GetComponentCount(const std::string& name) const;
    int GetPropertyCount() const;
    CICSProperty* GetProperty(const std::string& name) const;
    CICSComponent* GetComponent(const std::string& name, int index) const;
    CICSVEvent* CreateCalendarEvent();
    // A new event in the calendar block that holds `sibling` (the first when none does).
    CICSVEvent* CreateCalendarEventBeside(const CICSVEvent* sibling);
    int GetCalendarEventCount() const { return GetComponentCount("VEVENT"); }
    CICSVEvent* GetCalendarEvent(int index) const;
    int RemoveCalendarEvent(int index);
    // Every event in file order, and removal by a test: walks over all events
    // that look each one up by index take time quadratic in their number.
    std::vector<CICSVEvent*> GetCalendarEvents() const;
    int RemoveCalendarEventsIf(const std::function<bool(CICSVEvent&)>& remove);
    const ICSItems& Items() const { return items_; }
    // Every calendar of a file is read: the events of all of them are listed,
    // and each is written back as a calendar of its own, in file order. The
    // properties and defaults are the first calendar's.
    int GetCalendarCount() const { return cLoaded ? 1 + static_cast<int>(moreBlocks_.size()) : 0; }
    // The lines after the last calendar of the file that are no calendar,
    // kept as they were read and written back after it.
    const ICSLines& FollowingLines() const { return following_; }

private:
    void Reset();
    int LoadBlock(int& position, ICSItems& items, bool release);
    void DropReadLines(int& position);
    int LoadBlocks();
    using LineWriter = std::function<bool(const ICSLines&)>;
    bool SaveBlock(const ICSItems& items, const LineWriter& write);
    // The lines of every calendar in file order, then the lines that followed them.
    void SaveLines(const LineWriter& write);
    bool IsVCalendar() const;
    template <typename Write>
    int SaveAsItsVersion(Write write);
    void UseFileZones(const ICSItems& items);
    template <typename Visit>
    void ForEachBlock(Visit visit) const {
        visit(items_);
        for (const ICSItems& block : moreBlocks_)
            visit(block);
    }

    CancelStateChecker checker_ = nullptr;
    std::uint32_t userData_ = 0;
    std::u16string path_;
    int cLoaded = 0;
    const std::string beginLine_ = "BEGIN:VCALENDAR";
    const std::string endLine_ = "END:VCALENDAR";
    const std::string version_ = "2.0";
    ICSItems items_;
    std::vector<ICSItems> moreBlocks_;
    ICSLines following_;
};
