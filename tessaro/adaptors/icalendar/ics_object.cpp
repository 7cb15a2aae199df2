#include "tessaro/adaptors/icalendar/ics_object.h"

#include "tessaro/toolbox/time_zone.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

namespace {

int Corrupted() {
    TraceWriteA(10, "CICSObject::LoadObjects during load The file is corrupted lContinue:<%d>", 0);
    return 0;
}

} // namespace

void CICSObject::SetCancelStateChecker(CancelStateChecker checker, std::uint32_t userData) {
    checker_ = checker;
    userData_ = userData;
}

void CICSObject::Reset() {
    cLoaded = 0;
    ClearObjectStructure();
    ClearContents();
    following_.clear();
    moreBlocks_.clear();
}

int CICSObject::Load(const std::u16string& path) {
    ClearObjectStructure();
    following_.clear();
    moreBlocks_.clear();
    if (!LoadFile(path)) {
        cLoaded = 0;
        return cLoaded;
    }
    cLoaded = 1;
    path_ = path;
    if (!LoadObjects())
        Reset();
    return cLoaded;
}

int CICSObject::LoadFromBuffer(const std::string& text) {
    ClearObjectStructure();
    ClearContents();
    following_.clear();
    moreBlocks_.clear();
    AppendLinesOf(text);
    cLoaded = 1;
    path_.clear();
    if (!LoadObjects())
        Reset();
    return cLoaded;
}

// Reads the calendar whose BEGIN line stands before `position` into `items`;
// `position` ends after its END line. 0 when the block is corrupted or open.
// With `release` the lines read go as soon as their items are made: held to
// the end of the load, they were a sixth of what a large calendar took.
int CICSObject::LoadBlock(int& position, ICSItems& items, bool release) {
    bool componentSeen = false;
    std::size_t released = static_cast<std::size_t>(position);
    while (static_cast<std::size_t>(position) < lines_.size()) {
        for (; release && released < static_cast<std::size_t>(position); ++released)
            std::string().swap(lines_[released]);
        if (release && position > 4096 && 2 * static_cast<std::size_t>(position) > lines_.size()) {
            DropReadLines(position);
            released = 0;
        }
        if (checker_ && checker_(userData_))
            return 0;
        const std::string& line = lines_[static_cast<std::size_t>(position)];
        if (LineIs(line, endLine_)) {
            ++position;
            return 1;
        }
        if (LineNameIs(line, "BEGIN")) {
            componentSeen = true;
            if (!LoadChildItem(position, lines_, items))
                return Corrupted();
        } else if (componentSeen && LineNameIs(line, "END")) {
            // A stray END between the components closes nothing.
            ++position;
        } else if (componentSeen) {
            // Properties after the first component are kept too (they are
            // written before the components); one that cannot be read is
            // skipped, as every such line used to be.
            const int start = position;
            const std::size_t count = items.size();
            if (!LoadChildItem(position, lines_, items)) {
                items.resize(count);
                position = start + 1;
            }
        } else if (!LoadChildItem(position, lines_, items)) {
            return Corrupted();
        }
        if (position % 5 == 0)
            PumpMessages();
    }
    return 0;
}

// Once half the lines are read, the rest move to a list of their own and
// `position` to its start: the read lines' texts were let go, but their
// places in the list stayed to the end of the load.
void CICSObject::DropReadLines(int& position) {
    const std::size_t read = static_cast<std::size_t>(position);
    ICSLines rest(std::make_move_iterator(lines_.begin() + position),
                  std::make_move_iterator(lines_.end()));
    lines_.swap(rest);
    std::unordered_map<std::size_t, std::string> folded;
    for (auto& [index, lines] : asWritten_) {
        if (index >= read)
            folded.emplace(index - read, std::move(lines));
    }
    asWritten_.swap(folded);
    position = 0;
}

// Every calendar of the file is read; what follows them and is no calendar
// goes back to the file as it came.
int CICSObject::LoadObjects() {
    const CICSProperty::FoldedLines folded(&asWritten_);
    const int loaded = LoadBlocks();
    // The items hold what a save needs; a save makes its lines again.
    ICSLines().swap(lines_);
    std::unordered_map<std::size_t, std::string>().swap(asWritten_);
    return loaded;
}

int CICSObject::LoadBlocks() {
    if (lines_.empty())
        return 0;
    if (!LineIs(lines_.front(), beginLine_) || !LineIs(lines_.back(), endLine_))
        return 0;
    // A later calendar that cannot be read goes back as the lines it came
    // in, so only the first one's lines can go while it is read.
    int position = 1;
    if (!LoadBlock(position, items_, true))
        return 0;
    while (static_cast<std::size_t>(position) < lines_.size() &&
           LineIs(lines_[static_cast<std::size_t>(position)], beginLine_)) {
        int next = position + 1;
        ICSItems block;
        if (!LoadBlock(next, block, false))
            break;
        moreBlocks_.push_back(std::move(block));
        position = next;
    }
    following_.assign(lines_.begin() + position, lines_.end());
    ForEachBlock([this](const ICSItems& items) { UseFileZones(items); });
    return 1;
}

namespace {

std::int32_t OffsetSeconds(const std::string& text) {
    // "+hhmm" or "-hhmm[ss]".
    if (text.size() < 5 || (text[0] != '+' && text[0] != '-'))
        return 0;
    const int hours = std::atoi(text.substr(1, 2).c_str());
    const int minutes = std::atoi(text.substr(3, 2).c_str());
    const int seconds = text.size() >= 7 ? std::atoi(text.substr(5, 2).c_str()) : 0;
    const std::int32_t offset = hours * 3600 + minutes * 60 + seconds;
    return text[0] == '-' ? -offset : offset;
}

std::string PropertyText(const CICSComponent& component, const char* name, int index = 0) {
    const CICSProperty* property = component.GetProperty(name, index);
    return property ? property->GetValueText() : std::string();
}

// The dated properties of a component and of those nested in it.
void AttachZones(const ICSItems& items, const std::map<std::string, std::shared_ptr<const TimeZoneRules>>& zones) {
    for (const auto& item : items) {
        if (IsComponentItem(*item)) {
            if (item->GetName() != "VTIMEZONE")
                AttachZones(static_cast<CICSComponent&>(*item).Items(), zones);
            continue;
        }
        auto* property = static_cast<CICSProperty*>(item.get());
        const auto zone = zones.find(property->GetParam("TZID"));
        if (zone == zones.end())
            continue;
        if (auto* dated = dynamic_cast<CICSPropertyDTSTART*>(property))
            dated->UseFileZone(zone->second);
        else if (auto* dates = dynamic_cast<CICSPropertyEXDATE*>(property))
            dates->UseFileZone(zone->second);
    }
}

} // namespace

// A TZID a file defines in its own VTIMEZONE is read by those rules.
void CICSObject::UseFileZones(const ICSItems& items) {
    std::map<std::string, std::shared_ptr<const TimeZoneRules>> zones;
    for (const auto& item : items) {
        if (!IsComponentItem(*item) || item->GetName() != "VTIMEZONE")
            continue;
        const auto& zone = static_cast<const CICSComponent&>(*item);
        std::vector<ZoneObservance> observances;
        for (const auto& child : zone.Items()) {
            if (!IsComponentItem(*child) || (child->GetName() != "STANDARD" && child->GetName() != "DAYLIGHT"))
                continue;
            const auto& part = static_cast<const CICSComponent&>(*child);
            ZoneObservance observance;
            observance.start = PropertyText(part, "DTSTART");
            observance.offsetFrom = OffsetSeconds(PropertyText(part, "TZOFFSETFROM"));
            observance.offsetTo = OffsetSeconds(PropertyText(part, "TZOFFSETTO"));
            observance.rule = ToUpperA(PropertyText(part, "RRULE"));
            for (int i = 0; const CICSProperty* dates = part.GetProperty("RDATE", i); ++i) {
                std::string rest = dates->GetValueText();
                while (!rest.empty())
                    observance.dates.push_back(NextTokenA(rest, ","));
            }
            observances.push_back(std::move(observance));
        }
        const std::string tzid = PropertyText(zone, "TZID");
        if (auto rules = MakeTimeZoneRules(observances); rules && !tzid.empty())
            zones[tzid] = std::move(rules);
    }
    if (!zones.empty())
        AttachZones(items, zones);
}

// RFC 5545 asks both of a calendar we create; a file another program wrote
// goes back with the properties it had, none added.
void CICSObject::ChekDefaultPropertiesAndSetThem() {
    if (cLoaded)
        return;
    bool hasVersion = false;
    bool hasProductId = false;
    for (const auto& item : items_) {
        if (!IsPropertyItem(*item))
            continue;
        hasVersion = hasVersion || item->GetName() == "VERSION";
        hasProductId = hasProductId || item->GetName() == "PRODID";
    }
    if (!hasVersion) {
        auto version = std::make_unique<CICSProperty>("VERSION");
        version->SetValueText(version_);
        items_.push_back(std::move(version));
    }
    if (!hasProductId) {
        auto productId = std::make_unique<CICSProperty>("PRODID");
        productId->SetValueText("-//Microsoft Corporation//Windows Calendar 1.0//EN");
        items_.push_back(std::move(productId));
    }
}

// Each component's lines go to `write` as soon as they are made: the lines
// of the whole file, made at once, were held beside every item. False once
// `write` is.
bool CICSObject::SaveBlock(const ICSItems& items, const LineWriter& write) {
    ICSLines lines{beginLine_};
    for (const auto& item : items) {
        if (IsPropertyItem(*item))
            item->SaveToStrings(lines);
    }
    for (const auto& item : items) {
        if (!IsComponentItem(*item))
            continue;
        item->SaveToStrings(lines);
        if (!write(lines))
            return false;
        lines.clear();
    }
    lines.push_back(endLine_);
    return write(lines);
}

void CICSObject::SaveLines(const LineWriter& write) {
    bool more = SaveBlock(items_, write);
    for (const ICSItems& block : moreBlocks_)
        more = more && SaveBlock(block, write);
    if (more)
        write(following_);
}

int CICSObject::PrepareDataForSaving() {
    ChekDefaultPropertiesAndSetThem();
    lines_.clear();
    SaveLines([this](const ICSLines& lines) {
        lines_.insert(lines_.end(), lines.begin(), lines.end());
        return true;
    });
    return 1;
}

bool CICSObject::IsVCalendar() const {
    const CICSProperty* version = GetProperty("VERSION");
    return version != nullptr && version->GetValueText() == "1.0";
}

// vCalendar 1.0 has neither iCalendar's escapes nor its line width: a file
// of that version is written as its own writers write it.
template <typename Write>
int CICSObject::SaveAsItsVersion(Write write) {
    const bool vcalendar = IsVCalendar();
    const int width = lineWidth_;
    if (vcalendar)
        lineWidth_ = 0;
    int result = 0;
    {
        const CICSProperty::PlainTexts plain(vcalendar);
        ChekDefaultPropertiesAndSetThem();
        result = write();
    }
    lineWidth_ = width;
    return result;
}

int CICSObject::Flush(const std::u16string& path) {
    if (!path.empty())
        path_ = path;
    return SaveAsItsVersion(
        [&] { return SaveFile(path_, [this](const LineWriter& write) { SaveLines(write); }); });
}

int CICSObject::SaveToBuffer(std::string& out) {
    return SaveAsItsVersion([&] {
        out.clear();
        SaveLines([&](const ICSLines& lines) {
            AppendPieces(lines, out);
            return true;
        });
        return 1;
    });
}

int CICSObject::GetComponentCount(const std::string& name) const {
    int count = 0;
    ForEachBlock([&](const ICSItems& items) {
        for (const auto& item : items) {
            if (IsComponentItem(*item) && (name.empty() || item->GetName() == name))
                ++count;
        }
    });
    return count;
}

int CICSObject::GetPropertyCount() const {
    int count = 0;
    for (const auto& item : items_)
        count += IsPropertyItem(*item) ? 1 : 0;
    return count;
}

CICSProperty* CICSObject::GetProperty(const std::string& name) const {
    for (const auto& item : items_) {
        if (IsPropertyItem(*item) && item->GetName() == name)
            return static_cast<CICSProperty*>(item.get());
    }
    return nullptr;
}

CICSComponent* CICSObject::GetComponent(const std::string& name, int index) const {
    int seen = 0;
    CICSComponent* found = nullptr;
    ForEachBlock([&](const ICSItems& items) {
        for (const auto& item : items) {
            if (found || !IsComponentItem(*item) || item->GetName() != name)
                continue;
            if (seen++ == index)
                found = static_cast<CICSComponent*>(item.get());
        }
    });
    return found;
}

CICSVEvent* CICSObject::CreateCalendarEvent() {
    auto event = std::make_unique<CICSVEvent>();
    CICSVEvent* created = event.get();
    items_.push_back(std::move(event));
    return created;
}

CICSVEvent* CICSObject::CreateCalendarEventBeside(const CICSVEvent* sibling) {
    for (ICSItems& block : moreBlocks_) {
        const bool holds = std::any_of(block.begin(), block.end(),
                                       [&](const std::unique_ptr<CICSLineItem>& item) { return item.get() == sibling; });
        if (holds) {
            auto event = std::make_unique<CICSVEvent>();
            CICSVEvent* created = event.get();
            block.push_back(std::move(event));
            return created;
        }
    }
    return CreateCalendarEvent();
}

CICSVEvent* CICSObject::GetCalendarEvent(int index) const {
    return dynamic_cast<CICSVEvent*>(GetComponent("VEVENT", index));
}

std::vector<CICSVEvent*> CICSObject::GetCalendarEvents() const {
    std::vector<CICSVEvent*> events;
    ForEachBlock([&](const ICSItems& items) {
        for (const auto& item : items) {
            if (IsComponentItem(*item) && item->GetName() == "VEVENT")
                if (auto* event = dynamic_cast<CICSVEvent*>(item.get()))
                    events.push_back(event);
        }
    });
    return events;
}

int CICSObject::RemoveCalendarEventsIf(const std::function<bool(CICSVEvent&)>& remove) {
    std::size_t removed = 0;
    const auto fromBlock = [&](ICSItems& items) {
        removed += std::erase_if(items, [&](const auto& item) {
            if (!IsComponentItem(*item) || item->GetName() != "VEVENT")
                return false;
            auto* event = dynamic_cast<CICSVEvent*>(item.get());
            return event != nullptr && remove(*event);
        });
    };
    fromBlock(items_);
    for (ICSItems& block : moreBlocks_)
        fromBlock(block);
    return static_cast<int>(removed);
}

int CICSObject::RemoveCalendarEvent(int index) {
    if (CICSVEvent* event = GetCalendarEvent(index))
        RemoveCalendarEventsIf([event](CICSVEvent& candidate) { return &candidate == event; });
    return 0;
}
