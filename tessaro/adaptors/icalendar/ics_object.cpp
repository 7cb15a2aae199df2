#include "tessaro/adaptors/icalendar/ics_object.h"

#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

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
}

int CICSObject::Load(const std::u16string& path) {
    ClearObjectStructure();
    following_.clear();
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
    AppendLinesOf(text);
    PackContentLines();
    FoldContentLines();
    cLoaded = 1;
    path_.clear();
    if (!LoadObjects())
        Reset();
    return cLoaded;
}

int CICSObject::LoadObjects() {
    if (lines_.empty())
        return 0;
    if (ToUpperA(lines_.front()) != beginLine_ || ToUpperA(lines_.back()) != endLine_)
        return 0;
    bool done = false;
    bool componentSeen = false;
    int position = 1;
    while (static_cast<std::size_t>(position) < lines_.size()) {
        if (checker_ && checker_(userData_))
            return 0;
        const std::string& line = lines_[static_cast<std::size_t>(position)];
        const std::string name = ContentLineName(line);
        if (ToUpperA(line) == endLine_) {
            // A file may hold several calendars: the others are not ours to
            // drop, so they go back to the file as they came.
            following_.assign(lines_.begin() + position + 1, lines_.end());
            done = true;
            break;
        }
        if (name == "BEGIN") {
            componentSeen = true;
            if (!LoadChildItem(position, lines_, items_))
                return Corrupted();
        } else if (componentSeen && name == "END") {
            // A stray END between the components closes nothing.
            ++position;
        } else if (componentSeen) {
            // Properties after the first component are kept too (they are
            // written before the components); one that cannot be read is
            // skipped, as every such line used to be.
            const int start = position;
            const std::size_t count = items_.size();
            if (!LoadChildItem(position, lines_, items_)) {
                items_.resize(count);
                position = start + 1;
            }
        } else if (!LoadChildItem(position, lines_, items_)) {
            return Corrupted();
        }
        if (position % 5 == 0)
            PumpMessages();
    }
    return done ? 1 : 0;
}

void CICSObject::ChekDefaultPropertiesAndSetThem() {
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

int CICSObject::PrepareDataForSaving() {
    ChekDefaultPropertiesAndSetThem();
    lines_.clear();
    lines_.push_back(beginLine_);
    for (const auto& item : items_) {
        if (IsPropertyItem(*item))
            item->SaveToStrings(lines_);
    }
    for (const auto& item : items_) {
        if (IsComponentItem(*item))
            item->SaveToStrings(lines_);
    }
    lines_.push_back(endLine_);
    lines_.insert(lines_.end(), following_.begin(), following_.end());
    return 1;
}

int CICSObject::Flush(const std::u16string& path) {
    PrepareDataForSaving();
    if (!path.empty())
        path_ = path;
    return SaveFile(path_);
}

int CICSObject::SaveToBuffer(std::string& out) {
    PrepareDataForSaving();
    ICSLines pieces;
    UnfoldContentLines(pieces);
    out.clear();
    for (const std::string& piece : pieces)
        out += piece + "\r\n";
    return 1;
}

int CICSObject::GetComponentCount(const std::string& name) const {
    int count = 0;
    for (const auto& item : items_) {
        if (IsComponentItem(*item) && (name.empty() || item->GetName() == name))
            ++count;
    }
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
    for (const auto& item : items_) {
        if (!IsComponentItem(*item) || item->GetName() != name)
            continue;
        if (seen++ == index)
            return static_cast<CICSComponent*>(item.get());
    }
    return nullptr;
}

CICSVEvent* CICSObject::CreateCalendarEvent() {
    auto event = std::make_unique<CICSVEvent>();
    CICSVEvent* created = event.get();
    items_.push_back(std::move(event));
    return created;
}

CICSVEvent* CICSObject::GetCalendarEvent(int index) const {
    return dynamic_cast<CICSVEvent*>(GetComponent("VEVENT", index));
}

std::vector<CICSVEvent*> CICSObject::GetCalendarEvents() const {
    std::vector<CICSVEvent*> events;
    for (const auto& item : items_) {
        if (IsComponentItem(*item) && item->GetName() == "VEVENT")
            if (auto* event = dynamic_cast<CICSVEvent*>(item.get()))
                events.push_back(event);
    }
    return events;
}

int CICSObject::RemoveCalendarEventsIf(const std::function<bool(CICSVEvent&)>& remove) {
    const std::size_t before = items_.size();
    std::erase_if(items_, [&](const auto& item) {
        if (!IsComponentItem(*item) || item->GetName() != "VEVENT")
            return false;
        auto* event = dynamic_cast<CICSVEvent*>(item.get());
        return event != nullptr && remove(*event);
    });
    return static_cast<int>(before - items_.size());
}

int CICSObject::RemoveCalendarEvent(int index) {
    int seen = 0;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (!IsComponentItem(**it) || (*it)->GetName() != "VEVENT")
            continue;
        if (seen++ >= index) {
            items_.erase(it);
            return 0;
        }
    }
    return 0;
}
