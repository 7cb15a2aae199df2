/*
 * Plays an Exchange Web Services endpoint over loopback HTTP for tests, with an in-memory mailbox
 * of folders, items, attachments and recurring series. Handle checks the credentials and sends a
 * GET to Probe and other requests to Post, which lets scripted replies and faults go first and
 * then calls Answer. Answer gives the operation to a MailboxOperations made for that request and
 * wraps its messages in a SOAP envelope. Handle holds the server's lock for the whole request, so
 * the code below it takes none. Change keys follow version counters, which edits have to move on.
 */
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"

#include "tessaro/adaptors/exchange/ews_conversions.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/toolbox/base64.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>

namespace tvn::ewstest {

namespace {

// --- XML reading, by local name so that any prefix the client chose works --

std::string LocalName(const char* name) {
    // "t:Message" and "m:Message" both give "Message", and a name without a colon comes back
    // unchanged. A null name counts as empty.
    const std::string text = name == nullptr ? "" : name;
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Looks at direct children and returns the first match. A null parent gives null, so calls can be
// nested without a check between them. The const is cast away because some callers, such as Store,
// remove what they find from a tree they own; a caller that holds a const tree must leave it
// alone.
TiXmlElement* Child(const TiXmlNode* parent, const std::string& local) {
    if (parent == nullptr)
        return nullptr;
    for (const TiXmlElement* child = parent->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (LocalName(child->Value()) == local)
            return const_cast<TiXmlElement*>(child);
    }
    return nullptr;
}

// The pointers are collected before the caller sees them. Apply relies on this when it removes
// entries while it loops, which would break a walk along the siblings themselves.
std::vector<TiXmlElement*> Children(const TiXmlNode* parent) {
    std::vector<TiXmlElement*> found;
    if (parent == nullptr)
        return found;
    for (const TiXmlElement* child = parent->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        found.push_back(const_cast<TiXmlElement*>(child));
    return found;
}

// Joins the text nodes directly below the element and passes over nested elements and comments. A
// null element gives an empty string, the same as an element without text.
std::string Text(const TiXmlElement* element) {
    std::string text;
    if (element == nullptr)
        return text;
    for (const TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->ToText() != nullptr)
            text += node->Value();
    }
    return text;
}

// A missing attribute and an empty one look the same here. Code that has to tell them apart, such
// as ReadPage for MaxEntriesReturned, asks the element itself.
std::string Attribute(const TiXmlElement* element, const char* name) {
    const char* value = element == nullptr ? nullptr : element->Attribute(name);
    return value == nullptr ? "" : value;
}

// --- XML writing -----------------------------------------------------------

std::string Escape(const std::string& text) {
    // Works on the original characters one at a time, so the ampersands it adds are not escaped
    // again: "a<b&c" becomes "a&lt;b&amp;c".
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes a stored element with the answer's prefix "t" on every element.
void WriteElement(const TiXmlElement* element, std::string& out) {
    const std::string name = "t:" + LocalName(element->Value());
    out += "<" + name;
    for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        // The prefix test catches both "xmlns" and "xmlns:t". The client's declarations are
        // dropped because the answer's envelope declares the prefix "t" itself, and the element
        // names were just moved to it.
        if (std::string(attribute->Name()).rfind("xmlns", 0) == 0)
            continue;
        out += std::string(" ") + attribute->Name() + "=\"" + Escape(attribute->Value()) + "\"";
    }
    if (element->FirstChild() == nullptr) {
        out += "/>";
        return;
    }
    out += ">";
    for (const TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling()) {
        // Text is escaped again because the parser gave it back decoded. Nodes that are neither
        // text nor elements, such as comments, are left out of the answer.
        if (node->ToText() != nullptr)
            out += Escape(node->Value());
        else if (node->ToElement() != nullptr)
            WriteElement(node->ToElement(), out);
    }
    out += "</" + name + ">";
}

std::string Leaf(const std::string& name, const std::string& text) {
    return "<t:" + name + ">" + Escape(text) + "</t:" + name + ">";
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char pair[3];
    // The unsigned loop variable matters: as a signed char the byte FF would be widened and
    // printed with eight digits. The fixed width keeps leading zeros, so byte 10 gives "0A".
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        out += pair;
    }
    return out;
}

std::string ToBase64(const std::string& bytes) {
    std::string out;
    Base64Encode(bytes.data(), bytes.size(), out, 0);
    return out;
}

// Blanks and line ends are dropped first: a value that went through an
// attribute had its line ends turned into blanks.
std::string FromBase64(const std::string& text) {
    std::string clean;
    for (char c : text) {
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            clean += c;
    }
    // The first call has no buffer and yields the size, the second fills the buffer. The final
    // resize cuts the string to the count that the second call reports.
    std::size_t count = 0;
    Base64Decode(clean, nullptr, count);
    std::string bytes(count, '\0');
    Base64Decode(clean, reinterpret_cast<unsigned char*>(bytes.data()), count);
    bytes.resize(count);
    return bytes;
}

// Makes one key for a property however the client wrote it. The tag goes through strtoul with base
// 0, so "0x1000" and "4096" both give "tag:4096". Properties without a tag are told apart by their
// set and by their id or name. A null element gives "id::", which no tag key equals.
std::string TagKey(const TiXmlElement* uri) {
    const std::string tag = Attribute(uri, "PropertyTag");
    if (!tag.empty())
        return "tag:" + std::to_string(std::strtoul(tag.c_str(), nullptr, 0));
    return "id:" + Attribute(uri, "DistinguishedPropertySetId") + Attribute(uri, "PropertySetId") +
           ":" + Attribute(uri, "PropertyId") + Attribute(uri, "PropertyName");
}

// Has to build the same form as the overload above, since stored, computed and requested
// properties meet through these keys: 0xfff gives "tag:4095".
std::string TagKey(unsigned tag) { return "tag:" + std::to_string(tag); }

struct ExtendedValue {
    std::string uriXml; // the ExtendedFieldURI as the answer writes it
    std::string value;
};

// The uri is inserted as it is because it is markup already; the value is plain text and is
// escaped by Leaf.
std::string ExtendedPropertyXml(const ExtendedValue& property) {
    return "<t:ExtendedProperty>" + property.uriXml + Leaf("Value", property.value) +
           "</t:ExtendedProperty>";
}

// The tag is written without leading zeros, as in "0xfff". Sixteen characters are enough for the
// prefix, eight digits and the terminator.
std::string TagUri(unsigned tag, const char* type) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", tag);
    return std::string("<t:ExtendedFieldURI PropertyTag=\"") + text + "\" PropertyType=\"" + type +
           "\"/>";
}

// Each change moves the last modification time on, as the real store does;
// readers compare it to see what changed.
std::string ModifiedAt(int version) {
    // Version 75 gives 10:01:15. The hour is fixed and the minutes wrap, so after 3600 versions
    // the times start again from 10:00:00.
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-17T10:%02d:%02dZ", (version / 60) % 60, version % 60);
    return text;
}

} // namespace

// --- The mailbox -------------------------------------------------------------

struct FakeEwsServer::Attachment {
    // Drawn from the same counter as the folder and item ids.
    std::string id;
    std::string name;
    std::string content; // Base64
};

struct FakeEwsServer::Folder {
    std::string id;
    std::string changeKey;
    // Empty for the root alone; walks up the tree end there.
    std::string parentId;
    std::string displayName;
    // Decides the element name the folder gets in answers, through FolderElementName.
    std::string folderClass;
    // The well-known name, such as "inbox", or empty for an ordinary folder. A name here protects
    // the folder from being deleted or moved.
    std::string distinguished;
    // Raw bytes. Answers carry them as Base64, and EntryIdHex gives them as hex digits.
    std::string entryId;
    int version = 1;
};

struct FakeEwsServer::Item {
    std::string id;
    std::string changeKey;
    std::string folderId;
    std::string kind; // element local name: Message, Contact, CalendarItem, ...
    // Copies of an Item share this tree, so a copy that is to live on its own needs a clone, as
    // Place makes. The tree keeps the client's prefixes, which is why reading goes by local name.
    std::shared_ptr<TiXmlElement> element;
    // Keyed by TagKey. Store moves the extended properties here, out of the element.
    std::map<std::string, ExtendedValue> extended;
    std::string entryId;
    std::string searchKey;
    int version = 1;
    std::vector<Attachment> attachments;
    // A series' own occurrences by position (from 1): the deleted ones, and
    // the changed ones with their fields (Start, End, Subject, ...).
    std::set<int> deletedOccurrences;
    // Positions count along the whole pattern, so a deletion does not renumber the later ones. A
    // position is in at most one of the two: deleting an occurrence erases its change, and a
    // deleted one can no longer be changed.
    std::map<int, std::shared_ptr<TiXmlElement>> changedOccurrences;
};

// The defaults stand for a request without a shape: the id and nothing else. Fields are kept by
// their URI and extended properties by their TagKey.
struct Shape {
    std::string base = "IdOnly";
    std::set<std::string> fields;
    std::set<std::string> tags;
};

struct FakeEwsServer::Mailbox {
    // Both maps are keyed by id, and their nodes stay in place when others are added. The
    // operations depend on that, since they hold pointers to folders and items across insertions;
    // erasing the entry itself ends such a pointer.
    std::map<std::string, Folder> folders;
    std::map<std::string, Item> items;
    std::map<std::string, std::string> distinguished; // name -> id
    // Ids and generated byte strings draw on this one counter, so no number is used twice.
    int counter = 0;
    // Items per FindItem answer and folder; 0 for no limit.
    int listingLimit = 0;
    // Every listing answer says more follows, and a page asked past the end
    // is the last one again, as a broken server answers.
    bool listingAlwaysMore = false;
    // Item id to the error code GetItem answers for it.
    std::map<std::string, std::string> failingReads;

    std::string NewId(char kind) {
        // Eight digits with leading zeros make ids of one kind sort in the order they were made.
        // The maps are walked by id, so listings come out in that order too.
        char text[64];
        std::snprintf(text, sizeof text, "AAMkAGZha2%c%08dAAA=", kind, ++counter);
        return text;
    }
    std::string NewBytes(int length) {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        // Needs a length of at least 4, as the first four bytes and the last two are written by
        // position. The low 16 bits of the counter end the string, high byte first: stamp 258 ends
        // in 01 02, which keeps strings of equal length apart even where the pattern before
        // repeats.
        const int stamp = ++counter;
        for (int i = 0; i < length; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>((stamp * 31 + i * 7) & 0xFF);
        bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
        bytes[static_cast<std::size_t>(length - 1)] = static_cast<char>(stamp & 0xFF);
        bytes[static_cast<std::size_t>(length - 2)] = static_cast<char>((stamp >> 8) & 0xFF);
        return bytes;
    }
    // Depends on the version alone, so two items at the same version have the same key. That does
    // no harm, because a key is compared with the one of the item it was sent for.
    static std::string ChangeKey(int version) { return "CQAAABYAAADv" + std::to_string(version); }

    Folder& AddFolder(const std::string& parentId, const std::string& name,
                      const std::string& folderClass, const std::string& distinguishedName) {
        Folder folder;
        folder.id = NewId('F');
        folder.changeKey = ChangeKey(1);
        folder.parentId = parentId;
        folder.displayName = name;
        folder.folderClass = folderClass;
        folder.distinguished = distinguishedName;
        folder.entryId = NewBytes(46);
        // Registers the well-known name, which is how FindFolder and the default folders get to
        // the id.
        if (!distinguishedName.empty())
            distinguished[distinguishedName] = folder.id;
        // The reference is to the entry in the map and not to the local folder, and it holds while
        // further folders are added.
        return folders[folder.id] = folder;
    }

    // Takes either kind of id element. A well-known name is first turned into an id; an unknown
    // name, an unknown id and a null element all give null, which callers report as a folder not
    // found.
    Folder* FindFolder(const TiXmlElement* id) {
        if (id == nullptr)
            return nullptr;
        std::string key = Attribute(id, "Id");
        if (LocalName(id->Value()) == "DistinguishedFolderId") {
            const auto found = distinguished.find(key);
            if (found == distinguished.end())
                return nullptr;
            key = found->second;
        }
        const auto found = folders.find(key);
        return found == folders.end() ? nullptr : &found->second;
    }

    Item* FindItem(const std::string& id) {
        const auto found = items.find(id);
        return found == items.end() ? nullptr : &found->second;
    }

    // Returns the owner as well, because callers need its id or have to move its change key on.
    // The attachment pointer leads into the item's vector and is no longer good once that vector
    // changes.
    std::pair<Item*, Attachment*> FindAttachment(const std::string& id) {
        for (auto& [itemId, item] : items) {
            for (Attachment& attachment : item.attachments) {
                if (attachment.id == id)
                    return {&item, &attachment};
            }
        }
        return {nullptr, nullptr};
    }

    // Counts direct children, either sub-folders or items, and does not go down into sub-folders.
    int Count(const std::string& folderId, bool foldersOnly) const {
        int count = 0;
        if (foldersOnly) {
            for (const auto& [id, folder] : folders)
                count += folder.parentId == folderId ? 1 : 0;
            return count;
        }
        for (const auto& [id, item] : items)
            count += item.folderId == folderId ? 1 : 0;
        return count;
    }

    void Touch(Item& item) {
        // The new version reaches more than the change key: the modification time and the size in
        // answers are worked out from it as well. Call this after each change to an item, or a
        // client that compares these values sees nothing new.
        item.changeKey = ChangeKey(++item.version);
    }

    // A moved or copied item gets a new id and entry id; the search key stays.
    Item& Place(Item item, const std::string& folderId) {
        // Works on a copy, so the source stays in the mailbox and a move has to erase it
        // afterwards. Version, change key, extended properties and attachments are carried over.
        item.id = NewId('I');
        item.folderId = folderId;
        item.entryId = NewBytes(70);
        // Gives the new item a tree of its own. Without the clone both items would share one, and
        // an update to either would show in both.
        item.element.reset(item.element->Clone()->ToElement());
        return items[item.id] = std::move(item);
    }

    void RemoveFolder(const std::string& id) {
        // The children are listed first, because each recursive call erases from the map that is
        // being walked.
        std::vector<std::string> children;
        for (const auto& [childId, folder] : folders) {
            if (folder.parentId == id)
                children.push_back(childId);
        }
        for (const std::string& child : children)
            RemoveFolder(child);
        // The well-known names need no cleaning up here. DeleteFolder refuses a folder that has
        // one and MoveFolder does not move such a folder, so none can lie below a folder that is
        // removed.
        std::erase_if(items, [&](const auto& entry) { return entry.second.folderId == id; });
        folders.erase(id);
    }
};

namespace {

using Folder = FakeEwsServer::Folder;
using Item = FakeEwsServer::Item;
using Mailbox = FakeEwsServer::Mailbox;

// Used when an item was stored without a class. Kinds other than the four listed fall back to the
// general "IPM.Item".
std::string DefaultItemClass(const std::string& kind) {
    if (kind == "Message")
        return "IPM.Note";
    if (kind == "Contact")
        return "IPM.Contact";
    if (kind == "CalendarItem")
        return "IPM.Appointment";
    if (kind == "Task")
        return "IPM.Task";
    return "IPM.Item";
}

// Answers and restrictions both get the class from here, so a search for "IPM.Note" also finds a
// message that was stored without any class.
std::string ItemClass(const Item& item) {
    const std::string stored = Text(Child(item.element.get(), "ItemClass"));
    return stored.empty() ? DefaultItemClass(item.kind) : stored;
}

// The class has to match exactly; a longer one that merely begins with "IPF.Contact" gives a plain
// Folder.
std::string FolderElementName(const Folder& folder) {
    if (folder.folderClass == "IPF.Appointment")
        return "CalendarFolder";
    if (folder.folderClass == "IPF.Contact")
        return "ContactsFolder";
    if (folder.folderClass == "IPF.Task")
        return "TasksFolder";
    return "Folder";
}

Shape ReadShape(const TiXmlElement* shapeElement) {
    Shape shape;
    if (shapeElement == nullptr)
        return shape;
    shape.base = Text(Child(shapeElement, "BaseShape"));
    // Field paths go by their URI and extended ones by TagKey. Other kinds of path are passed over
    // without an error.
    for (const TiXmlElement* path : Children(Child(shapeElement, "AdditionalProperties"))) {
        const std::string kind = LocalName(path->Value());
        if (kind == "FieldURI")
            shape.fields.insert(Attribute(path, "FieldURI"));
        else if (kind == "ExtendedFieldURI")
            shape.tags.insert(TagKey(path));
    }
    return shape;
}

// A base other than IdOnly brings in each field asked about here. Extended properties are not
// covered by that: they have to be named in the shape whatever the base is.
bool Wants(const Shape& shape, const std::string& field) {
    return shape.base != "IdOnly" || shape.fields.count(field) > 0;
}

// The properties the store computes, as extended properties.
std::map<std::string, ExtendedValue> ComputedProperties(const Mailbox& mailbox, const Item& item) {
    // Starts from what the client stored and then writes the computed values over it, so for a tag
    // the store works out, its own value replaces one a client has set.
    std::map<std::string, ExtendedValue> computed = item.extended;
    computed[TagKey(0xfff)] = {TagUri(0xfff, "Binary"), ToBase64(item.entryId)};
    computed[TagKey(0x300b)] = {TagUri(0x300b, "Binary"), ToBase64(item.searchKey)};
    computed[TagKey(0x3008)] = {TagUri(0x3008, "SystemTime"), ModifiedAt(item.version)};
    const auto folder = mailbox.folders.find(item.folderId);
    if (folder != mailbox.folders.end())
        computed[TagKey(0xe09)] = {TagUri(0xe09, "Binary"), ToBase64(folder->second.entryId)};
    // An HTML body is offered as binary under 0x1013 and any other body as a string under 0x1000,
    // so one of the two is computed, or neither without a body.
    const TiXmlElement* body = Child(item.element.get(), "Body");
    if (body != nullptr && Attribute(body, "BodyType") == "HTML")
        computed[TagKey(0x1013)] = {TagUri(0x1013, "Binary"), ToBase64(Text(body))};
    else if (body != nullptr)
        computed[TagKey(0x1000)] = {TagUri(0x1000, "String"), Text(body)};
    return computed;
}

// Wall-clock fields of an answer's time ("2026-01-05T09:00:00Z"); the
// series' dates and times are read and written as they are given.
std::optional<DateTimeValue> TimeFields(const std::string& text) {
    // All six numbers must be there, so a date without a time gives nothing. What follows the
    // seconds is not looked at, and the ranges are not checked here.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    return DateTimeValue(year, month, day, hour, minute, second);
}

std::optional<DateValue> DateFields(const std::string& text) {
    int year = 0, month = 0, day = 0;
    // Reads the leading date and ignores the rest, so a zone mark or a time behind it does no
    // harm.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3)
        return std::nullopt;
    DateValue date;
    date.Set(year, month, day);
    return date;
}

std::string TimeText(std::uint32_t minutes) {
    // The count is in whole minutes, so the seconds are written as 00. The text has the form that
    // TimeFields reads.
    const DateTimeValue time(minutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00Z", time.GetDate().GetYear(),
                  time.GetDate().GetMonth(), time.GetDate().GetDay(), time.GetTime().GetHour(),
                  time.GetTime().GetMinute());
    return text;
}

// The series' occurrences in order, as original starts in minutes, walked by
// the program's own expansion of the stored pattern: all of a series that
// ends, at least `wanted` of one that does not (as far as the calendar goes).
std::vector<std::uint32_t> SeriesStarts(const FakeEwsServer::Item& item, std::size_t wanted) {
    const TiXmlElement* recurrence = Child(item.element.get(), "Recurrence");
    // The first child has to be the pattern and the one after it the range. Each step passes a
    // null on, so a missing part shows up in the single check below.
    const TiXmlElement* kind = recurrence == nullptr ? nullptr : recurrence->FirstChildElement();
    const TiXmlElement* range = kind == nullptr ? nullptr : kind->NextSiblingElement();
    const std::optional<DateTimeValue> start = TimeFields(Text(Child(item.element.get(), "Start")));
    const std::optional<DateValue> first = DateFields(Text(Child(range, "StartDate")));
    // An empty list stands for an item that is no series as well as for one whose data cannot be
    // read. Callers then see a series without occurrences.
    if (range == nullptr || !start || !first)
        return {};
    static const std::map<std::string, int> kinds = {
        {"DailyRecurrence", 1},           {"WeeklyRecurrence", 2},         {"AbsoluteMonthlyRecurrence", 3},
        {"RelativeMonthlyRecurrence", 4}, {"AbsoluteYearlyRecurrence", 5}, {"RelativeYearlyRecurrence", 6}};
    const auto type = kinds.find(LocalName(kind->Value()));
    if (type == kinds.end())
        return {};
    RecurrencePattern pattern;
    pattern.SetRecurrenceType(type->second);
    // The calls are guarded by a test for the element, so a field that is absent leaves the
    // pattern's own default in place and does not turn into the 0 that atoi would give.
    const auto number = [&](const char* name) { return std::atoi(Text(Child(kind, name)).c_str()); };
    if (Child(kind, "Interval") != nullptr)
        pattern.SetInterval(static_cast<std::uint32_t>(number("Interval")));
    if (Child(kind, "DaysOfWeek") != nullptr)
        pattern.SetDayOfWeekMask(static_cast<std::uint32_t>(tvnEws::DaysOfWeekMaskFromText(Text(Child(kind, "DaysOfWeek")))));
    if (Child(kind, "DayOfMonth") != nullptr)
        pattern.SetDayOfMonth(static_cast<std::uint32_t>(number("DayOfMonth")));
    if (Child(kind, "DayOfWeekIndex") != nullptr)
        pattern.SetInstance(static_cast<std::uint32_t>(tvnEws::WeekIndexFromText(Text(Child(kind, "DayOfWeekIndex")))));
    if (Child(kind, "Month") != nullptr)
        pattern.SetMonthOfYear(static_cast<std::uint32_t>(tvnEws::MonthFromText(Text(Child(kind, "Month")))));
    pattern.SetStartTime(start->GetTime().GetHour(), start->GetTime().GetMinute());
    // The walk lists an occurrence only when it ends no earlier than it starts.
    pattern.SetEndTime(23, 59);
    pattern.SetPatternStartDate(*first);
    const std::string rangeKind = LocalName(range->Value());
    if (rangeKind == "NumberedRecurrence") {
        pattern.SetOccurrences(std::atoi(Text(Child(range, "NumberOfOccurrences")).c_str()));
    } else if (rangeKind == "EndDateRecurrence") {
        const std::optional<DateValue> last = DateFields(Text(Child(range, "EndDate")));
        if (!last)
            return {};
        pattern.SetPatternEndDate(*last);
    } else {
        // Any range that is neither numbered nor dated is walked as endless.
        pattern.SetNoEnd(true);
    }
    const Time64Value noWindow(std::int64_t{-1});
    std::vector<OccurrenceSlot> slots;
    if (rangeKind != "NoEndRecurrence") {
        pattern.Iterate(noWindow, noWindow, &slots, nullptr);
    } else {
        // A window that doubles until it holds enough.
        for (int years = 1; years <= 4096 && slots.size() < wanted; years *= 2) {
            // Each round walks again from the first date, so the shorter list has to go first. For
            // a weekly series with 60 wanted, one year gives about 53 starts, and the second round
            // with two years is enough.
            slots.clear();
            DateTimeValue stop(*first);
            stop.SetTimeOfDay(TimeValue(12, 0, 0));
            DateValue stopDate = stop.GetDate();
            stopDate.AddMonths(12 * years);
            if (!stopDate.IsValid())
                break;
            DateTimeValue stopTime(stopDate);
            stopTime.SetTimeOfDay(TimeValue(12, 0, 0));
            pattern.Iterate(noWindow, Time64Value(stopTime.ToTime64()), &slots, nullptr);
        }
    }
    // Just the start is kept of each slot; the length is the same for the whole series and comes
    // from SeriesLength.
    std::vector<std::uint32_t> starts;
    for (const OccurrenceSlot& slot : slots)
        starts.push_back(slot.start);
    return starts;
}

// The length of the series' entries in minutes.
std::uint32_t SeriesLength(const FakeEwsServer::Item& item) {
    const std::optional<DateTimeValue> start = TimeFields(Text(Child(item.element.get(), "Start")));
    const std::optional<DateTimeValue> end = TimeFields(Text(Child(item.element.get(), "End")));
    // The minutes are unsigned, so an end before the start would wrap round to a huge length. Such
    // an item, and one with a time that cannot be read, counts as 0 minutes long.
    if (!start || !end || end->ToMapiMinutes() < start->ToMapiMinutes())
        return 0;
    return end->ToMapiMinutes() - start->ToMapiMinutes();
}

std::string OccurrenceId(const FakeEwsServer::Item& item, int index) {
    // For answers only: the mailbox holds no item under such an id. Requests name an occurrence by
    // the series' id and a position, which FindOccurrence takes apart.
    return item.id + "/" + std::to_string(index);
}

// One occurrence as a series lists it: its own id and times and where the
// pattern put it.
std::string OccurrenceXml(const FakeEwsServer::Item& item, int index, std::uint32_t original) {
    // The times start out as the pattern's and give way to the stored ones if the occurrence was
    // changed. OriginalStart stays with the pattern: an occurrence moved from 9:00 to 11:00 is
    // listed with Start 11:00 and OriginalStart 9:00.
    std::string start = TimeText(original);
    std::string end = TimeText(original + SeriesLength(item));
    if (const auto changed = item.changedOccurrences.find(index); changed != item.changedOccurrences.end()) {
        start = Text(Child(changed->second.get(), "Start"));
        end = Text(Child(changed->second.get(), "End"));
    }
    return "<t:ItemId Id=\"" + Escape(OccurrenceId(item, index)) + "\" ChangeKey=\"" + Escape(item.changeKey) +
           "\"/>" + Leaf("Start", start) + Leaf("End", end) + Leaf("OriginalStart", TimeText(original));
}

// A series' first and last occurrences left, its changed and its deleted ones.
std::string OccurrencesXml(const FakeEwsServer::Item& item) {
    if (item.kind != "CalendarItem" || Child(item.element.get(), "Recurrence") == nullptr)
        return {};
    // Asks for enough starts to find a living occurrence and to cover the highest position named
    // below. With 1, 2 and 5 deleted the count gives 4 and the highest position raises it to 5;
    // with 1, 2 and 3 deleted it is 4, the first one left.
    std::size_t wanted = 1 + item.deletedOccurrences.size();
    if (!item.changedOccurrences.empty())
        wanted = std::max<std::size_t>(wanted, static_cast<std::size_t>(item.changedOccurrences.rbegin()->first));
    if (!item.deletedOccurrences.empty())
        wanted = std::max<std::size_t>(wanted, static_cast<std::size_t>(*item.deletedOccurrences.rbegin()));
    const std::vector<std::uint32_t> starts = SeriesStarts(item, wanted);
    // For an endless series the list is a window that stops somewhere, so its last entry is not
    // the last occurrence and is left out of the answer.
    const bool ends = Child(Child(item.element.get(), "Recurrence"), "NoEndRecurrence") == nullptr;
    std::vector<int> living;
    // Positions count from 1 and the list from 0, hence the index minus one wherever a start is
    // looked up.
    for (int index = 1; index <= static_cast<int>(starts.size()); ++index) {
        if (item.deletedOccurrences.count(index) == 0)
            living.push_back(index);
    }
    std::string out;
    if (!living.empty()) {
        const int first = living.front();
        out += "<t:FirstOccurrence>" + OccurrenceXml(item, first, starts[static_cast<std::size_t>(first - 1)]) +
               "</t:FirstOccurrence>";
        if (ends) {
            const int last = living.back();
            out += "<t:LastOccurrence>" + OccurrenceXml(item, last, starts[static_cast<std::size_t>(last - 1)]) +
                   "</t:LastOccurrence>";
        }
    }
    if (!item.changedOccurrences.empty()) {
        out += "<t:ModifiedOccurrences>";
        for (const auto& [index, fields] : item.changedOccurrences) {
            // A position behind the end of the walked list is passed over, since there is no start
            // to read for it.
            if (index <= static_cast<int>(starts.size()))
                out += "<t:Occurrence>" + OccurrenceXml(item, index, starts[static_cast<std::size_t>(index - 1)]) +
                       "</t:Occurrence>";
        }
        out += "</t:ModifiedOccurrences>";
    }
    if (!item.deletedOccurrences.empty()) {
        out += "<t:DeletedOccurrences>";
        // A deleted occurrence has no id left to give and is named by the start the pattern had
        // for it.
        for (const int index : item.deletedOccurrences) {
            if (index <= static_cast<int>(starts.size()))
                out += "<t:DeletedOccurrence>" +
                       Leaf("Start", TimeText(starts[static_cast<std::size_t>(index - 1)])) +
                       "</t:DeletedOccurrence>";
        }
        out += "</t:DeletedOccurrences>";
    }
    return out;
}

std::string ItemXml(const Mailbox& mailbox, const Item& item, const Shape& shape) {
    std::string out = "<t:" + item.kind + ">";
    // The id is written for every shape; what follows depends on the base and on the paths asked
    // for.
    out += "<t:ItemId Id=\"" + Escape(item.id) + "\" ChangeKey=\"" + Escape(item.changeKey) + "\"/>";
    if (Wants(shape, "item:ParentFolderId")) {
        const auto folder = mailbox.folders.find(item.folderId);
        out += "<t:ParentFolderId Id=\"" + Escape(item.folderId) + "\" ChangeKey=\"" +
               Escape(folder == mailbox.folders.end() ? "" : folder->second.changeKey) + "\"/>";
    }
    if (Wants(shape, "item:ItemClass"))
        out += Leaf("ItemClass", ItemClass(item));
    // The stored fields come as a whole or not at all. With IdOnly, a single one such as the
    // subject is not written even when the shape names it; the fields that can be asked for singly
    // are those tested with Wants.
    if (shape.base != "IdOnly") {
        for (const TiXmlElement* child : Children(item.element.get())) {
            // The class was written above, with the default filled in, and would otherwise stand
            // in the answer twice.
            if (LocalName(child->Value()) != "ItemClass")
                WriteElement(child, out);
        }
        // An item lists its attachments by id and name. The content is handed out by
        // GetAttachment.
        if (!item.attachments.empty()) {
            out += "<t:Attachments>";
            for (const FakeEwsServer::Attachment& attachment : item.attachments)
                out += "<t:FileAttachment><t:AttachmentId Id=\"" + Escape(attachment.id) +
                       "\"/>" + Leaf("Name", attachment.name) + "</t:FileAttachment>";
            out += "</t:Attachments>";
        }
        out += Leaf("HasAttachments", item.attachments.empty() ? "false" : "true");
        out += OccurrencesXml(item);
    }
    // An invented size that moves with the version: version 3 gives 1003, so a client that
    // compares sizes notices each change.
    if (Wants(shape, "item:Size"))
        out += Leaf("Size", std::to_string(1000 + item.version));
    // Whether a message is a draft depends on its folder alone, so moving it out of the drafts
    // folder changes the answer.
    if (item.kind == "Message" && Wants(shape, "item:IsDraft"))
        out += Leaf("IsDraft", item.folderId == mailbox.distinguished.at("drafts") ? "true" : "false");
    // Extended properties need a tag in the shape even when the base is a full one. They come out
    // in the order of their keys and not in the order the client asked.
    for (const auto& [key, property] : ComputedProperties(mailbox, item)) {
        if (shape.tags.count(key) > 0)
            out += ExtendedPropertyXml(property);
    }
    return out + "</t:" + item.kind + ">";
}

std::string FolderXml(const Mailbox& mailbox, const Folder& folder, const Shape& shape) {
    const std::string name = FolderElementName(folder);
    std::string out = "<t:" + name + "><t:FolderId Id=\"" + Escape(folder.id) + "\" ChangeKey=\"" +
                      Escape(folder.changeKey) + "\"/>";
    // The root has no parent and therefore gets no such element.
    if (Wants(shape, "folder:ParentFolderId") && !folder.parentId.empty())
        out += "<t:ParentFolderId Id=\"" + Escape(folder.parentId) + "\"/>";
    if (Wants(shape, "folder:FolderClass") && !folder.folderClass.empty())
        out += Leaf("FolderClass", folder.folderClass);
    if (shape.base != "IdOnly") {
        out += Leaf("DisplayName", folder.displayName);
        out += Leaf("TotalCount", std::to_string(mailbox.Count(folder.id, false)));
        out += Leaf("ChildFolderCount", std::to_string(mailbox.Count(folder.id, true)));
        // A fixed 0, whatever the items in the folder hold.
        out += Leaf("UnreadCount", "0");
    }
    // The same rule as for items: the values are computed first and written just for the tags that
    // the shape names. The parent's entry id is left out for the root.
    std::map<std::string, ExtendedValue> computed;
    computed[TagKey(0xfff)] = {TagUri(0xfff, "Binary"), ToBase64(folder.entryId)};
    computed[TagKey(0x3008)] = {TagUri(0x3008, "SystemTime"), ModifiedAt(folder.version)};
    const auto parent = mailbox.folders.find(folder.parentId);
    if (parent != mailbox.folders.end())
        computed[TagKey(0xe09)] = {TagUri(0xe09, "Binary"), ToBase64(parent->second.entryId)};
    for (const auto& [key, property] : computed) {
        if (shape.tags.count(key) > 0)
            out += ExtendedPropertyXml(property);
    }
    return out + "</t:" + name + ">";
}

// --- Restrictions --------------------------------------------------------------

// What a restriction compares: the text of a field, or the bytes of a binary property.
using FieldReader = std::function<std::optional<std::string>(const TiXmlElement* path)>;

bool Compare(const std::string& value, const std::string& constant, const TiXmlElement* contains) {
    std::string left = value, right = constant;
    // Matches each comparison name that contains the word, so the variants that ignore more than
    // case are treated as ignoring case alone. The folding goes byte by byte.
    if (Attribute(contains, "ContainmentComparison").find("IgnoreCase") != std::string::npos) {
        std::transform(left.begin(), left.end(), left.begin(), ::tolower);
        std::transform(right.begin(), right.end(), right.begin(), ::tolower);
    }
    // With the value "IPM.Note.Custom" and the constant "IPM.Note", Prefixed and Substring match.
    // Modes other than these two compare the whole text, and then the pair does not match.
    const std::string mode = Attribute(contains, "ContainmentMode");
    if (mode == "Prefixed")
        return left.rfind(right, 0) == 0;
    if (mode == "Substring")
        return left.find(right) != std::string::npos;
    return left == right;
}

// Nothing when the restriction holds what the fake does not support.
std::optional<bool> Matches(const TiXmlElement* filter, const FieldReader& read) {
    const std::string kind = LocalName(filter->Value());
    if (kind == "Or" || kind == "And") {
        // These starting values decide an empty group: an Or without children is false and an And
        // without children is true.
        bool any = false, all = true;
        // The loop does not stop once the result is settled. That way an unsupported child fails
        // the search whatever its neighbours give, and not depending on the order of the filters
        // or the item at hand.
        for (const TiXmlElement* child : Children(filter)) {
            const std::optional<bool> result = Matches(child, read);
            if (!result)
                return std::nullopt;
            any = any || *result;
            all = all && *result;
        }
        return kind == "Or" ? any : all;
    }
    if (kind == "Not") {
        const TiXmlElement* inner = filter->FirstChildElement();
        if (inner == nullptr)
            return std::nullopt;
        const std::optional<bool> result = Matches(inner, read);
        // An unsupported inner filter stays unsupported; negating it must not turn it into a
        // match.
        return result ? std::optional<bool>(!*result) : std::nullopt;
    }
    // The compared property is expected as the first child, with the constant behind it.
    const TiXmlElement* path = filter->FirstChildElement();
    if (path == nullptr)
        return std::nullopt;
    const std::optional<std::string> value = read(path);
    if (!value)
        return std::nullopt;
    if (kind == "Contains") {
        return Compare(*value, Attribute(Child(filter, "Constant"), "Value"), filter);
    }
    if (kind == "IsEqualTo" || kind == "IsNotEqualTo") {
        // Only constants are compared. A filter that sets two properties against each other has
        // none here and counts as unsupported.
        const TiXmlElement* constant = Child(Child(filter, "FieldURIOrConstant"), "Constant");
        if (constant == nullptr)
            return std::nullopt;
        std::string expected = Attribute(constant, "Value");
        // The reader returns raw bytes for a binary property, so the constant is decoded as well.
        // Comparing the Base64 texts would let a stray blank or line end make equal values differ.
        if (LocalName(path->Value()) == "ExtendedFieldURI" &&
            Attribute(path, "PropertyType") == "Binary")
            expected = FromBase64(expected);
        // One line for both filters: equal values give true == true for IsEqualTo and true ==
        // false for IsNotEqualTo.
        return (*value == expected) == (kind == "IsEqualTo");
    }
    return std::nullopt;
}

// Keeps two cases apart. An extended property the item lacks reads as an empty string and can
// still be compared, while a path outside this short list gives nothing and makes the whole search
// fail as unsupported.
std::optional<std::string> ReadItemField(const Mailbox& mailbox, const Item& item,
                                         const TiXmlElement* path) {
    const std::string kind = LocalName(path->Value());
    if (kind == "FieldURI") {
        const std::string field = Attribute(path, "FieldURI");
        if (field == "item:ItemClass")
            return ItemClass(item);
        if (field == "item:Subject")
            return Text(Child(item.element.get(), "Subject"));
        return std::nullopt;
    }
    if (kind == "ExtendedFieldURI") {
        const auto computed = ComputedProperties(mailbox, item);
        const auto found = computed.find(TagKey(path));
        if (found == computed.end())
            return std::string();
        // The type in the request decides here, not the type the property was stored with.
        return Attribute(path, "PropertyType") == "Binary" ? FromBase64(found->second.value)
                                                           : found->second.value;
    }
    return std::nullopt;
}

std::optional<std::string> ReadFolderField(const Folder& folder, const TiXmlElement* path) {
    const std::string kind = LocalName(path->Value());
    if (kind == "FieldURI") {
        const std::string field = Attribute(path, "FieldURI");
        if (field == "folder:FolderClass")
            return folder.folderClass;
        if (field == "folder:DisplayName")
            return folder.displayName;
        return std::nullopt;
    }
    // The entry id comes back as raw bytes, which fits a path whose type is Binary, since Matches
    // then decodes the constant too.
    if (kind == "ExtendedFieldURI" && TagKey(path) == TagKey(0xfff))
        return folder.entryId;
    return std::nullopt;
}

// --- Answers -------------------------------------------------------------------

struct Message {
    // The defaults describe a success without content, which is why the delete and send operations
    // can push an empty pair of braces.
    bool success = true;
    std::string code = "NoError";
    std::string text;
    std::string content; // what follows the response code
};

// Fails one entry of an answer. The HTTP status stays 200, and the other entries of the same
// request are not touched.
Message Failure(const std::string& code, const std::string& text) {
    return {false, code, text, ""};
}

std::string Envelope(const std::string& prefix, const std::string& operation,
                     const std::vector<Message>& messages) {
    // With an empty prefix the SOAP namespace becomes the default one. The response element
    // declares its own default and both other prefixes, so its content reads the same either way.
    const std::string p = prefix.empty() ? "" : prefix + ":";
    std::string body = "<" + operation + "Response xmlns:m=\"" + MessagesNamespace +
                       "\" xmlns:t=\"" + TypesNamespace + "\" xmlns=\"" + MessagesNamespace +
                       "\"><m:ResponseMessages>";
    for (const Message& message : messages) {
        // The element names follow the request: GetItem leads to GetItemResponse with one
        // GetItemResponseMessage for each message.
        const std::string name = "m:" + operation + "ResponseMessage";
        body += "<" + name + " ResponseClass=\"" + (message.success ? "Success" : "Error") + "\">";
        if (!message.success)
            body += "<m:MessageText>" + Escape(message.text) + "</m:MessageText>";
        body += "<m:ResponseCode>" + message.code + "</m:ResponseCode>";
        if (!message.success)
            body += "<m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>";
        // The content is markup the operations have already escaped, and it is inserted as it
        // stands.
        body += message.content + "</" + name + ">";
    }
    body += "</m:ResponseMessages></" + operation + "Response>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + p + "Envelope xmlns" +
           (prefix.empty() ? "" : ":" + prefix) + "=\"" + SoapNamespace +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><" +
           p + "Header><t:ServerVersionInfo MajorVersion=\"8\" MinorVersion=\"0\" "
               "MajorBuildNumber=\"685\" MinorBuildNumber=\"8\" xmlns:t=\"" +
           TypesNamespace + "\"/></" + p + "Header><" + p + "Body>" + body + "</" + p +
           "Body></" + p + "Envelope>";
}

std::string SoapFault(const std::string& prefix, const std::string& text) {
    const std::string p = prefix + ":";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + p + "Envelope xmlns:" + prefix + "=\"" +
           SoapNamespace + "\"><" + p + "Body><" + p + "Fault><faultcode>" + p +
           "Client</faultcode><faultstring>" + Escape(text) + "</faultstring></" + p + "Fault></" +
           p + "Body></" + p + "Envelope>";
}

loopback::Reply Http(int status, const std::string& reason, const std::string& body,
                     const std::vector<std::string>& headers = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    // The connection stays open between requests, so this length is what tells the client where
    // the body ends. It counts bytes, not characters.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return loopback::Reply().Send(head + body);
}

const char* ServiceDescription =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
    "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
    "targetNamespace=\"http://schemas.microsoft.com/exchange/services/2006/messages\">"
    "<wsdl:service name=\"ExchangeServices\"><wsdl:port name=\"ExchangeServicePort\" "
    "binding=\"tns:ExchangeServiceBinding\"><soap:address location=\"/EWS/Exchange.asmx\"/>"
    "</wsdl:port></wsdl:service></wsdl:definitions>";

// --- Operations --------------------------------------------------------------

class MailboxOperations {
public:
    // Holds a reference, so the mailbox has to outlive the object. Answer makes one for each
    // request, and the lists of sent subjects and cancellations thus cover that request alone.
    explicit MailboxOperations(Mailbox& mailbox) : mailbox_(mailbox) {}

    // Nothing for an operation the fake does not know: the caller answers a fault.
    std::optional<std::vector<Message>> Run(const std::string& name, const TiXmlElement* operation) {
        // The handlers return one message for each id or element, in the order of the request,
        // because clients match answers by position. The two find operations can also return
        // nothing, for a paged view that breaks the schema, and that ends in the same fault as an
        // unknown name.
        if (name == "GetFolder")
            return GetFolder(operation);
        if (name == "FindFolder")
            return FindFolder(operation);
        if (name == "FindItem")
            return FindItem(operation);
        if (name == "GetItem")
            return GetItem(operation);
        if (name == "CreateItem")
            return CreateItem(operation);
        if (name == "CreateFolder")
            return CreateFolder(operation);
        if (name == "CreateAttachment")
            return CreateAttachment(operation);
        if (name == "GetAttachment")
            return GetAttachment(operation);
        if (name == "DeleteItem")
            return DeleteItem(operation);
        if (name == "DeleteFolder")
            return DeleteFolder(operation);
        if (name == "DeleteAttachment")
            return DeleteAttachment(operation);
        // A copy and a move differ in whether the source is erased, so one handler serves both.
        if (name == "MoveItem" || name == "CopyItem")
            return MoveItem(operation, name == "MoveItem");
        if (name == "MoveFolder" || name == "CopyFolder")
            return MoveFolder(operation, name == "MoveFolder");
        if (name == "UpdateItem")
            return UpdateItem(operation);
        if (name == "SendItem")
            return SendItem(operation);
        // A distribution list expands to nothing here, whatever list was named.
        if (name == "ExpandDL")
            return std::vector<Message>{{true, "NoError", "", "<m:DLExpansion TotalItemsInView=\"0\" "
                                                              "IncludesLastItemInRange=\"true\"/>"}};
        return std::nullopt;
    }

private:
    std::vector<Message> GetFolder(const TiXmlElement* operation) {
        const Shape shape = ReadShape(Child(operation, "FolderShape"));
        std::vector<Message> messages;
        // Each id is answered separately: one that is not found yields an error entry and the rest
        // go on.
        for (const TiXmlElement* id : Children(Child(operation, "FolderIds"))) {
            const Folder* folder = mailbox_.FindFolder(id);
            if (folder == nullptr) {
                messages.push_back(Failure("ErrorFolderNotFound", "The specified folder could not be found in the store."));
                continue;
            }
            messages.push_back({true, "NoError", "", "<m:Folders>" + FolderXml(mailbox_, *folder, shape) + "</m:Folders>"});
        }
        return messages;
    }

    // Lists a folder before its own sub-folders, so a deep listing shows parents first. The
    // pointers lead into the mailbox's map and hold as long as the listing removes nothing.
    void Descendants(const std::string& parent, bool deep, std::vector<const Folder*>& out) {
        for (const auto& [id, folder] : mailbox_.folders) {
            if (folder.parentId != parent)
                continue;
            out.push_back(&folder);
            if (deep)
                Descendants(id, deep, out);
        }
    }

    std::optional<std::vector<Message>> FindFolder(const TiXmlElement* operation) {
        const Shape shape = ReadShape(Child(operation, "FolderShape"));
        const bool deep = Attribute(operation, "Traversal") == "Deep";
        const TiXmlElement* restriction = Child(operation, "Restriction");
        // Read once and used for each parent folder, which gets its own message and its own cut.
        const std::optional<Page> page = ReadPage(operation, false);
        if (!page)
            return std::nullopt;
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "ParentFolderIds"))) {
            const Folder* parent = mailbox_.FindFolder(id);
            if (parent == nullptr) {
                messages.push_back(Failure("ErrorFolderNotFound", "The specified folder could not be found in the store."));
                continue;
            }
            std::vector<const Folder*> found;
            Descendants(parent->id, deep, found);
            std::vector<const Folder*> matching;
            bool unsupported = false;
            for (const Folder* folder : found) {
                // No restriction, or an empty one, lets each folder through.
                if (restriction != nullptr && restriction->FirstChildElement() != nullptr) {
                    const auto match = Matches(restriction->FirstChildElement(), [&](const TiXmlElement* path) {
                        return ReadFolderField(*folder, path);
                    });
                    // A path the fake cannot read fails the whole listing of this parent, not just
                    // one folder. The filter runs on folders that were found, so a parent without
                    // any is answered as an empty success.
                    if (!match) {
                        unsupported = true;
                        break;
                    }
                    if (!*match)
                        continue;
                }
                matching.push_back(folder);
            }
            if (unsupported) {
                messages.push_back(Failure("ErrorUnsupportedPathForQuery", "The property path is not supported for restrictions."));
                continue;
            }
            // The cut comes after the filter, so offsets and the total count the matches and not
            // the folders in the store.
            const Range range = Cut(*page, static_cast<int>(matching.size()));
            std::string folders;
            for (int index = range.begin; index < range.end; ++index)
                folders += FolderXml(mailbox_, *matching[static_cast<std::size_t>(index)], shape);
            messages.push_back({true, "NoError", "", RootFolder(*page, range, "Folders", folders)});
        }
        return messages;
    }

    // Where a listing starts and how many items it may hold, from the paged
    // view; nothing when the view breaks the schema, as a real server refuses it.
    struct Page {
        int offset = 0;
        int maximum = 0; // 0: no limit asked
        bool fromEnd = false;
    };
    // Has three outcomes: nothing for a view that breaks the schema, the defaults when there is no
    // view, which means the whole listing, and otherwise the values read. The flag chooses between
    // the element names for items and those for folders.
    static std::optional<Page> ReadPage(const TiXmlElement* operation, bool items) {
        Page page;
        // Each operation has its own view; the other one breaks the schema.
        if (Child(operation, items ? "IndexedPageFolderView" : "IndexedPageItemView") != nullptr)
            return std::nullopt;
        const TiXmlElement* view = Child(operation, items ? "IndexedPageItemView" : "IndexedPageFolderView");
        if (view == nullptr)
            return page;
        // The view stands right after the shape, before any restriction.
        const TiXmlElement* shape = Child(operation, items ? "ItemShape" : "FolderShape");
        if (shape == nullptr || shape->NextSiblingElement() != view)
            return std::nullopt;
        const std::string basePoint = Attribute(view, "BasePoint");
        if (basePoint != "Beginning" && basePoint != "End")
            return std::nullopt;
        page.fromEnd = basePoint == "End";
        const auto number = [](const std::string& text) -> std::optional<int> {
            // Digits alone are taken, so a sign is refused. Nine digits at most keep the value
            // below the limit of int, and stoi cannot throw.
            if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            return std::stoi(text);
        };
        const std::optional<int> offset = number(Attribute(view, "Offset"));
        if (!offset)
            return std::nullopt;
        page.offset = *offset;
        // The attribute may be absent, which means no limit. Asking the element directly tells
        // that apart from an empty value, which is refused, as is 0.
        if (view->Attribute("MaxEntriesReturned") != nullptr) {
            const std::optional<int> maximum = number(Attribute(view, "MaxEntriesReturned"));
            if (!maximum || *maximum < 1)
                return std::nullopt;
            page.maximum = *maximum;
        }
        return page;
    }

    // The part of a listing of `total` entries that one answer holds: cut at
    // what was asked and at the server's own limit.
    struct Range {
        int begin = 0;
        int end = 0;
        int total = 0;
    };
    // The range holds begin but not end. With 10 entries, offset 4 and at most 3, it is 4 to 7. An
    // offset beyond the total is pulled back to it and gives an empty range.
    Range Cut(const Page& page, int total) const {
        Range range{std::min(page.offset, total), total, total};
        // Counted from the end, the offset cuts off the tail and the limit moves the start. With
        // 10 entries, offset 4 and at most 3, the end becomes 6 and the start 3, so entries 3, 4
        // and 5 are returned.
        if (page.fromEnd) {
            range.end = total - range.begin;
            range.begin = 0;
        }
        // Both limits are applied in turn, so the smaller one wins; 0 means that there is none.
        for (int limit : {page.maximum, mailbox_.listingLimit}) {
            if (limit <= 0)
                continue;
            if (page.fromEnd)
                range.begin = std::max(range.begin, range.end - limit);
            else
                range.end = std::min(range.end, range.begin + limit);
        }
        // Applies to a page that starts at or beyond the end. With 10 entries and a server limit
        // of 4 the start goes back from 10 to 6, so a client that keeps asking gets entries 6 to 9
        // over and over.
        if (mailbox_.listingAlwaysMore && !page.fromEnd && range.begin == total && total > 0) {
            const int limit = mailbox_.listingLimit > 0 ? mailbox_.listingLimit : total;
            range.begin = std::max(0, total - limit);
        }
        return range;
    }

    // The paging offset is what the client sends to get the next page. After entries 4 to 6 of 10
    // it is 7. Read from the end, a page starting at 3 gives 10 - 3 = 7, and the next request then
    // reaches the three entries in front.
    std::string RootFolder(const Page& page, const Range& range, const std::string& list,
                           const std::string& entries) const {
        const bool last = !mailbox_.listingAlwaysMore && (page.fromEnd ? range.begin == 0 : range.end == range.total);
        return "<m:RootFolder IndexedPagingOffset=\"" +
               std::to_string(page.fromEnd ? range.total - range.begin : range.end) + "\" TotalItemsInView=\"" +
               std::to_string(range.total) + "\" IncludesLastItemInRange=\"" + (last ? "true" : "false") + "\"><t:" +
               list + ">" + entries + "</t:" + list + "></m:RootFolder>";
    }

    std::optional<std::vector<Message>> FindItem(const TiXmlElement* operation) {
        const Shape shape = ReadShape(Child(operation, "ItemShape"));
        const TiXmlElement* restriction = Child(operation, "Restriction");
        const std::optional<Page> page = ReadPage(operation, true);
        if (!page)
            return std::nullopt;
        std::vector<Message> messages;
        // One message refuses the request as a whole, however many parent folders it names.
        if (Attribute(operation, "Traversal") == "Deep")
            return std::vector<Message>{Failure("ErrorInvalidRequest", "Deep traversal is not supported for items.")};
        for (const TiXmlElement* id : Children(Child(operation, "ParentFolderIds"))) {
            const Folder* parent = mailbox_.FindFolder(id);
            if (parent == nullptr) {
                messages.push_back(Failure("ErrorFolderNotFound", "The specified folder could not be found in the store."));
                continue;
            }
            std::vector<const Item*> matching;
            bool unsupported = false;
            for (const auto& [itemId, item] : mailbox_.items) {
                // The store keeps all items in one map, so a folder's content is found by going
                // through it. The order is that of the ids.
                if (item.folderId != parent->id)
                    continue;
                if (restriction != nullptr && restriction->FirstChildElement() != nullptr) {
                    const auto match = Matches(restriction->FirstChildElement(), [&](const TiXmlElement* path) {
                        return ReadItemField(mailbox_, item, path);
                    });
                    // Handled as for folders: one unsupported path fails this folder's listing and
                    // not the others.
                    if (!match) {
                        unsupported = true;
                        break;
                    }
                    if (!*match)
                        continue;
                }
                matching.push_back(&item);
            }
            if (unsupported) {
                messages.push_back(Failure("ErrorUnsupportedPathForQuery", "The property path is not supported for restrictions."));
                continue;
            }
            const Range range = Cut(*page, static_cast<int>(matching.size()));
            std::string items;
            for (int index = range.begin; index < range.end; ++index) {
                // The shape is copied because it is used for each item. A full base shrinks to the
                // id and three plain fields, while extended properties named in the shape are
                // still written.
                Shape listing = shape;
                // A listing never carries bodies or attachments.
                if (listing.base != "IdOnly")
                    listing.base = "IdOnly", listing.fields.insert({"item:ParentFolderId", "item:ItemClass", "item:Size"});
                items += ItemXml(mailbox_, *matching[static_cast<std::size_t>(index)], listing);
            }
            messages.push_back({true, "NoError", "", RootFolder(*page, range, "Items", items)});
        }
        return messages;
    }

    std::vector<Message> GetItem(const TiXmlElement* operation) {
        const Shape shape = ReadShape(Child(operation, "ItemShape"));
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "ItemIds"))) {
            const Item* item = mailbox_.FindItem(Attribute(id, "Id"));
            if (item == nullptr) {
                messages.push_back(ItemNotFound());
                continue;
            }
            // Looked up after the item itself, so an id that does not exist is still reported as
            // not found. The entry is not used up and fails each later read of the item too.
            if (const auto failing = mailbox_.failingReads.find(item->id); failing != mailbox_.failingReads.end()) {
                messages.push_back(Failure(failing->second, "The item could not be read."));
                continue;
            }
            messages.push_back({true, "NoError", "", "<m:Items>" + ItemXml(mailbox_, *item, shape) + "</m:Items>"});
        }
        return messages;
    }

    static Message ItemNotFound() {
        return Failure("ErrorItemNotFound", "The specified object was not found in the store.");
    }

    // The short form that creating, moving and updating answer with: the id and the change key the
    // client needs for its next request.
    static std::string IdOnlyItem(const Item& item) {
        return "<m:Items><t:" + item.kind + "><t:ItemId Id=\"" + Escape(item.id) + "\" ChangeKey=\"" +
               Escape(item.changeKey) + "\"/></t:" + item.kind + "></m:Items>";
    }

    std::vector<Message> CreateItem(const TiXmlElement* operation) {
        const std::string disposition = Attribute(operation, "MessageDisposition");
        const TiXmlElement* saved = Child(operation, "SavedItemFolderId");
        std::vector<Message> messages;
        for (const TiXmlElement* element : Children(Child(operation, "Items"))) {
            Item item;
            item.kind = LocalName(element->Value());
            // Without a target folder the item goes to the default one for its kind. A target that
            // was given but cannot be found is an error and does not fall back to that default.
            const Folder* folder = saved != nullptr ? mailbox_.FindFolder(saved->FirstChildElement()) : nullptr;
            if (saved == nullptr)
                folder = &mailbox_.folders.at(mailbox_.distinguished.at(DefaultFolder(item.kind)));
            if (folder == nullptr) {
                messages.push_back(Failure("ErrorFolderNotFound", "The specified folder could not be found in the store."));
                continue;
            }
            // Checked before anything is stored, so a refused item leaves no trace and its
            // neighbours in the request still go through.
            if (const TiXmlElement* recurrence = Child(element, "Recurrence");
                recurrence != nullptr && !ValidRecurrence(recurrence)) {
                messages.push_back(Failure("ErrorCalendarInvalidRecurrence", "The recurrence pattern is not valid."));
                continue;
            }
            // Such an item is not kept: its subject is noted as sent and the answer holds no id.
            // With other dispositions the item is stored and nothing is noted as sent.
            if (disposition == "SendOnly") {
                sent_.push_back(Text(Child(element, "Subject")));
                messages.push_back({true, "NoError", "", "<m:Items/>"});
                continue;
            }
            Item& stored = Store(std::move(item), *element, folder->id);
            messages.push_back({true, "NoError", "", IdOnlyItem(stored)});
        }
        return messages;
    }

    // A pattern of a known kind and fields in range, then a range from a date.
    static bool ValidRecurrence(const TiXmlElement* recurrence) {
        const TiXmlElement* pattern = recurrence->FirstChildElement();
        // There must be exactly two children, the pattern and behind it the range; SeriesStarts
        // reads them by that same order.
        const TiXmlElement* range = pattern == nullptr ? nullptr : pattern->NextSiblingElement();
        if (range == nullptr || range->NextSiblingElement() != nullptr)
            return false;
        static const std::set<std::string> kinds = {"DailyRecurrence", "WeeklyRecurrence",
                                                    "AbsoluteMonthlyRecurrence", "RelativeMonthlyRecurrence",
                                                    "AbsoluteYearlyRecurrence", "RelativeYearlyRecurrence"};
        const std::string kind = LocalName(pattern->Value());
        if (kinds.count(kind) == 0)
            return false;
        // A missing element has empty text and is refused like a value that is not a number. Six
        // digits at most keep stoi from overflowing.
        const auto number = [](const TiXmlElement* element, int low, int high) {
            const std::string text = Text(element);
            if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const int value = std::stoi(text);
            return value >= low && value <= high;
        };
        // The interval has to be there for daily, weekly and monthly patterns and has to be
        // missing for yearly ones, so the first test fails in both directions.
        const bool hasInterval = kind.find("Yearly") == std::string::npos;
        if (hasInterval != (Child(pattern, "Interval") != nullptr) ||
            (hasInterval && !number(Child(pattern, "Interval"), 1, 999)))
            return false;
        if (kind.find("Absolute") != std::string::npos && !number(Child(pattern, "DayOfMonth"), 1, 31))
            return false;
        // Weekly patterns and the relative ones name days of the week. The text only has to be
        // present; which days it names is not checked here.
        const bool byDays = kind == "WeeklyRecurrence" || kind.find("Relative") != std::string::npos;
        if (byDays && Text(Child(pattern, "DaysOfWeek")).empty())
            return false;
        // Checks the layout, ten characters with dashes after the year and the month, and not
        // whether the day exists.
        const auto isDate = [](const std::string& text) {
            return text.size() == 10 && text[4] == '-' && text[7] == '-';
        };
        const std::string start = Text(Child(range, "StartDate"));
        if (!isDate(start))
            return false;
        const std::string rangeKind = LocalName(range->Value());
        if (rangeKind == "EndDateRecurrence") {
            const std::string end = Text(Child(range, "EndDate"));
            // Both texts have the year first and a fixed width, so comparing them as strings
            // orders them as dates. A series may end on the day it starts.
            return isDate(end) && end >= start;
        }
        if (rangeKind == "NumberedRecurrence")
            return number(Child(range, "NumberOfOccurrences"), 1, 999);
        return rangeKind == "NoEndRecurrence";
    }

    // The names returned must be among those the constructor sets up, because CreateItem looks
    // them up with at, which throws for an unknown one.
    static std::string DefaultFolder(const std::string& kind) {
        if (kind == "Contact")
            return "contacts";
        if (kind == "CalendarItem")
            return "calendar";
        if (kind == "Task")
            return "tasks";
        return "drafts";
    }

public:
    // Also used by AddItem, which puts test items into the mailbox without going through a
    // request. Nothing is validated here; CreateItem checks the recurrence before it gets this
    // far.
    Item& Store(Item item, const TiXmlElement& element, const std::string& folderId) {
        item.kind = LocalName(element.Value());
        item.id = mailbox_.NewId('I');
        item.changeKey = Mailbox::ChangeKey(1);
        item.folderId = folderId;
        item.entryId = mailbox_.NewBytes(70);
        item.searchKey = mailbox_.NewBytes(16);
        // The element belongs to the parsed request, which is gone once the answer is made, so the
        // item keeps a clone.
        item.element.reset(element.Clone()->ToElement());
        // Extended properties are kept apart: they come back only when asked for.
        for (TiXmlElement* property = Child(item.element.get(), "ExtendedProperty"); property != nullptr;
             property = Child(item.element.get(), "ExtendedProperty")) {
            ExtendedValue value;
            const TiXmlElement* uri = Child(property, "ExtendedFieldURI");
            WriteElement(uri, value.uriXml);
            value.value = Text(Child(property, "Value"));
            item.extended[TagKey(uri)] = value;
            // Frees the property just read. The loop then searches again from the start and does
            // not step on from a freed node.
            item.element->RemoveChild(property);
        }
        // The map now owns the item, and the reference returned is to that entry.
        return mailbox_.items[item.id] = std::move(item);
    }

    std::vector<std::string> sent_;

private:
    std::vector<Message> CreateFolder(const TiXmlElement* operation) {
        const Folder* parent = mailbox_.FindFolder(Child(operation, "ParentFolderId") == nullptr
                                                       ? nullptr
                                                       : Child(operation, "ParentFolderId")->FirstChildElement());
        std::vector<Message> messages;
        for (const TiXmlElement* element : Children(Child(operation, "Folders"))) {
            // The parent is looked up once, yet the failure is reported for each folder, so the
            // number of messages fits the request.
            if (parent == nullptr) {
                messages.push_back(Failure("ErrorParentFolderNotFound", "The parent folder could not be found."));
                continue;
            }
            const std::string name = Text(Child(element, "DisplayName"));
            std::string folderClass = Text(Child(element, "FolderClass"));
            // The class can also come as the extended property 0x3613, which wins over the
            // FolderClass element.
            for (const TiXmlElement* property : Children(element)) {
                if (LocalName(property->Value()) == "ExtendedProperty" &&
                    TagKey(Child(property, "ExtendedFieldURI")) == TagKey(0x3613))
                    folderClass = Text(Child(property, "Value"));
            }
            if (folderClass.empty())
                folderClass = "IPF.Note";
            // Names are unique among the folders of one parent and are compared with case. Folders
            // made earlier in the same request count too, so two equal names give one success and
            // one error.
            const bool exists = std::any_of(mailbox_.folders.begin(), mailbox_.folders.end(), [&](const auto& entry) {
                return entry.second.parentId == parent->id && entry.second.displayName == name;
            });
            if (exists) {
                messages.push_back(Failure("ErrorFolderExists", "A folder with the specified name already exists."));
                continue;
            }
            const Folder& folder = mailbox_.AddFolder(parent->id, name, folderClass, "");
            messages.push_back({true, "NoError", "",
                                "<m:Folders><t:" + FolderElementName(folder) + "><t:FolderId Id=\"" +
                                    Escape(folder.id) + "\" ChangeKey=\"" + folder.changeKey +
                                    "\"/></t:" + FolderElementName(folder) + "></m:Folders>"});
        }
        return messages;
    }

    // A change key that is given must be the current one.
    static bool Stale(const TiXmlElement* id, const std::string& current) {
        // A key that is missing or empty counts as current, so a client that sends none skips the
        // conflict check.
        const char* given = id->Attribute("ChangeKey");
        return given != nullptr && *given != '\0' && current != given;
    }

    std::vector<Message> CreateAttachment(const TiXmlElement* operation) {
        const TiXmlElement* parentId = Child(operation, "ParentItemId");
        Item* item = mailbox_.FindItem(Attribute(parentId, "Id"));
        std::vector<Message> messages;
        for (const TiXmlElement* element : Children(Child(operation, "Attachments"))) {
            // Repeated for each attachment so that the answer has one message for each, even when
            // the item does not exist.
            if (item == nullptr) {
                messages.push_back(ItemNotFound());
                continue;
            }
            if (Stale(parentId, item->changeKey)) {
                messages.push_back(Failure("ErrorIrresolvableConflict", "The send or update operation could not be performed because the change key passed in the request does not match the current change key for the item."));
                continue;
            }
            // The content arrives as Base64 and is kept that way, so GetAttachment can return it
            // without encoding.
            FakeEwsServer::Attachment attachment{mailbox_.NewId('A'), Text(Child(element, "Name")),
                                                 Text(Child(element, "Content"))};
            item->attachments.push_back(attachment);
            // Adding an attachment changes the item, so its key moves on. The answer below carries
            // the new one, which the client needs for its next checked change.
            mailbox_.Touch(*item);
            messages.push_back({true, "NoError", "",
                                "<m:Attachments><t:FileAttachment><t:AttachmentId Id=\"" +
                                    Escape(attachment.id) + "\" RootItemId=\"" + Escape(item->id) +
                                    "\" RootItemChangeKey=\"" + item->changeKey +
                                    "\"/></t:FileAttachment></m:Attachments>"});
        }
        return messages;
    }

    std::vector<Message> GetAttachment(const TiXmlElement* operation) {
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "AttachmentIds"))) {
            // Yields the owning item along with the attachment, since the answer names both.
            const auto [item, attachment] = mailbox_.FindAttachment(Attribute(id, "Id"));
            if (attachment == nullptr) {
                messages.push_back(Failure("ErrorInvalidAttachmentId", "The attachment could not be found."));
                continue;
            }
            messages.push_back({true, "NoError", "",
                                "<m:Attachments><t:FileAttachment><t:AttachmentId Id=\"" +
                                    Escape(attachment->id) + "\" RootItemId=\"" + Escape(item->id) +
                                    "\"/>" + Leaf("Name", attachment->name) +
                                    Leaf("Content", attachment->content) +
                                    "</t:FileAttachment></m:Attachments>"});
        }
        return messages;
    }

    std::vector<Message> DeleteItem(const TiXmlElement* operation) {
        const std::string type = Attribute(operation, "DeleteType");
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "ItemIds"))) {
            // An occurrence is no item of its own. Its removal is noted on the series, which stays
            // in the mailbox.
            if (LocalName(id->Value()) == "OccurrenceItemId") {
                Item* series = nullptr;
                int index = 0;
                if (std::optional<Message> refused = FindOccurrence(id, series, index)) {
                    messages.push_back(*refused);
                    continue;
                }
                cancellations_.push_back(Attribute(operation, "SendMeetingCancellations"));
                // The change goes before the position is marked as deleted, which keeps each
                // position in one of the two collections at most.
                series->changedOccurrences.erase(index);
                series->deletedOccurrences.insert(index);
                mailbox_.Touch(*series);
                messages.push_back({});
                continue;
            }
            Item* item = mailbox_.FindItem(Attribute(id, "Id"));
            if (item == nullptr) {
                messages.push_back(ItemNotFound());
                continue;
            }
            // Noted for each item deleted, also when the attribute is missing; the log then gets
            // an entry with nothing behind the colon.
            cancellations_.push_back(Attribute(operation, "SendMeetingCancellations"));
            // Moving to the deleted items makes a copy with a new id, after which the original is
            // erased as for the other types. The old id is therefore gone in either case.
            if (type == "MoveToDeletedItems")
                mailbox_.Place(*item, mailbox_.distinguished.at("deleteditems"));
            mailbox_.items.erase(item->id);
            messages.push_back({});
        }
        return messages;
    }

public:
    std::vector<std::string> cancellations_;

private:
    std::vector<Message> DeleteFolder(const TiXmlElement* operation) {
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "FolderIds"))) {
            const Folder* folder = mailbox_.FindFolder(id);
            if (folder == nullptr) {
                messages.push_back(Failure("ErrorFolderNotFound", "The specified folder could not be found in the store."));
                continue;
            }
            // Other operations reach these folders by name with at and expect them to exist, so
            // they are not removed.
            if (!folder->distinguished.empty()) {
                messages.push_back(Failure("ErrorDeleteDistinguishedFolder", "Distinguished folders cannot be deleted."));
                continue;
            }
            mailbox_.RemoveFolder(folder->id);
            messages.push_back({});
        }
        return messages;
    }

    std::vector<Message> DeleteAttachment(const TiXmlElement* operation) {
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "AttachmentIds"))) {
            auto [item, attachment] = mailbox_.FindAttachment(Attribute(id, "Id"));
            if (attachment == nullptr) {
                messages.push_back(Failure("ErrorInvalidAttachmentId", "The attachment could not be found."));
                continue;
            }
            // The id is copied because the pointer leads into the vector that the next line
            // rearranges, and the comparison must not read from a moved entry.
            const std::string attachmentId = attachment->id;
            std::erase_if(item->attachments, [&](const auto& a) { return a.id == attachmentId; });
            mailbox_.Touch(*item);
            messages.push_back({true, "NoError", "",
                                "<m:RootItemId RootItemId=\"" + Escape(item->id) +
                                    "\" RootItemChangeKey=\"" + item->changeKey + "\"/>"});
        }
        return messages;
    }

    bool IsWithin(const std::string& folderId, const std::string& ancestorId) const {
        // Climbs from the folder to the root, whose empty parent id ends the loop, as does an id
        // that is not in the map. A folder counts as within itself, which MoveFolder depends on.
        for (std::string at = folderId; !at.empty();) {
            if (at == ancestorId)
                return true;
            const auto found = mailbox_.folders.find(at);
            at = found == mailbox_.folders.end() ? std::string() : found->second.parentId;
        }
        return false;
    }

    // A copy takes the folder's items and sub-folders along.
    Folder& CopyTree(const Folder& source, const std::string& parentId) {
        const std::string sourceId = source.id;
        Folder& copy = mailbox_.AddFolder(parentId, source.displayName, source.folderClass, "");
        const std::string copyId = copy.id;
        // The items are collected before any is placed, because Place inserts into the map that
        // this loop walks.
        std::vector<Item> items;
        for (const auto& [id, item] : mailbox_.items) {
            if (item.folderId == sourceId)
                items.push_back(item);
        }
        for (Item& item : items)
            mailbox_.Place(std::move(item), copyId);
        // Gathered first for the same reason, as each recursive call adds folders. The new copy
        // cannot be among them, since MoveFolder has refused a target inside the source.
        std::vector<Folder> children;
        for (const auto& [id, folder] : mailbox_.folders) {
            if (folder.parentId == sourceId)
                children.push_back(folder);
        }
        for (const Folder& child : children)
            CopyTree(child, copyId);
        return mailbox_.folders.at(copyId);
    }

    // A moved folder keeps its id, as in the real store; distinguished folders
    // stay where they are and no folder goes inside itself.
    std::vector<Message> MoveFolder(const TiXmlElement* operation, bool move) {
        const TiXmlElement* to = Child(operation, "ToFolderId");
        // One target serves the whole request. When it is missing, each folder still gets its own
        // error message.
        const Folder* target = mailbox_.FindFolder(to == nullptr ? nullptr : to->FirstChildElement());
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "FolderIds"))) {
            Folder* folder = mailbox_.FindFolder(id);
            if (folder == nullptr) {
                messages.push_back(Failure("ErrorFolderNotFound", "The specified folder could not be found in the store."));
                continue;
            }
            if (target == nullptr) {
                messages.push_back(Failure("ErrorToFolderNotFound", "The destination folder does not exist."));
                continue;
            }
            // Applies to moves alone. Copying such a folder is allowed and gives an ordinary one,
            // because CopyTree hands over no well-known name.
            if (move && !folder->distinguished.empty()) {
                messages.push_back(Failure("ErrorMoveDistinguishedFolder", "Distinguished folders cannot be moved."));
                continue;
            }
            // Also protects the code itself. A folder moved below itself would close the parent
            // links into a ring, and IsWithin would climb it without end; a copy into itself would
            // find its own copy among the children again and again.
            if (IsWithin(target->id, folder->id)) {
                messages.push_back(Failure("ErrorMoveCopyFailed", "A folder cannot be moved or copied into itself."));
                continue;
            }
            // The folder itself is compared too, so moving it to the parent it already has, or
            // copying it there, is refused because of its own name.
            const bool taken = std::any_of(mailbox_.folders.begin(), mailbox_.folders.end(), [&](const auto& entry) {
                return entry.second.parentId == target->id && entry.second.displayName == folder->displayName;
            });
            if (taken) {
                messages.push_back(Failure("ErrorFolderExists", "A folder with the specified name already exists."));
                continue;
            }
            Folder* placed = folder;
            if (move) {
                // Nothing else has to move: items and sub-folders refer to this folder by its id,
                // which stays the same.
                folder->parentId = target->id;
                folder->changeKey = Mailbox::ChangeKey(++folder->version);
            } else {
                placed = &CopyTree(*folder, target->id);
            }
            messages.push_back({true, "NoError", "",
                                "<m:Folders><t:" + FolderElementName(*placed) + "><t:FolderId Id=\"" +
                                    Escape(placed->id) + "\" ChangeKey=\"" + placed->changeKey +
                                    "\"/></t:" + FolderElementName(*placed) + "></m:Folders>"});
        }
        return messages;
    }

    std::vector<Message> MoveItem(const TiXmlElement* operation, bool move) {
        const TiXmlElement* to = Child(operation, "ToFolderId");
        const Folder* target = mailbox_.FindFolder(to == nullptr ? nullptr : to->FirstChildElement());
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "ItemIds"))) {
            Item* item = mailbox_.FindItem(Attribute(id, "Id"));
            // When both are missing, the item is the one reported.
            if (item == nullptr || target == nullptr) {
                messages.push_back(item == nullptr ? ItemNotFound()
                                                   : Failure("ErrorToFolderNotFound", "The destination folder does not exist."));
                continue;
            }
            const std::string oldId = item->id;
            // The placed item has a new id in either case. A move is a copy followed by erasing
            // the entry under the old id, and the client learns the new id from the answer.
            Item& placed = mailbox_.Place(*item, target->id);
            if (move)
                mailbox_.items.erase(oldId);
            messages.push_back({true, "NoError", "", IdOnlyItem(placed)});
        }
        return messages;
    }

    std::vector<Message> UpdateItem(const TiXmlElement* operation) {
        const std::string resolution = Attribute(operation, "ConflictResolution");
        std::vector<Message> messages;
        for (const TiXmlElement* change : Children(Child(operation, "ItemChanges"))) {
            // Changes to a single occurrence take another path, since they are kept on the series
            // and have rules about the neighbours.
            if (const TiXmlElement* occurrence = Child(change, "OccurrenceItemId")) {
                messages.push_back(UpdateOccurrence(occurrence, change, resolution));
                continue;
            }
            const TiXmlElement* id = Child(change, "ItemId");
            Item* item = mailbox_.FindItem(Attribute(id, "Id"));
            if (item == nullptr) {
                messages.push_back(ItemNotFound());
                continue;
            }
            // AlwaysOverwrite switches the conflict check off; with other resolutions a key that
            // is given has to be current.
            if (resolution != "AlwaysOverwrite" && Stale(id, item->changeKey)) {
                messages.push_back(Failure("ErrorIrresolvableConflict", "The change key passed in the request does not match the current change key for the item."));
                continue;
            }
            // The whole change is checked before any of it is applied.
            std::optional<Message> refused;
            // The first refusal found is the one reported. Later updates are not looked at once
            // there is one.
            for (const TiXmlElement* update : Children(Child(change, "Updates"))) {
                if (!refused)
                    refused = Refusal(*item, update);
            }
            if (refused) {
                messages.push_back(*refused);
                continue;
            }
            for (const TiXmlElement* update : Children(Child(change, "Updates")))
                Apply(*item, update);
            // Runs once for the change, so several updates in it raise the version by one.
            mailbox_.Touch(*item);
            messages.push_back({true, "NoError", "", IdOnlyItem(*item) + "<m:ConflictResults><t:Count>0</t:Count></m:ConflictResults>"});
        }
        return messages;
    }

    // The series and position an occurrence id names, or what a real server
    // says to it: the series must be one, and the position one of its
    // occurrences that is still there.
    std::optional<Message> FindOccurrence(const TiXmlElement* id, Item*& series, int& index) {
        // Returning nothing means success, and then both output values are set. After a refusal
        // they are not to be used, as the series may be null.
        series = mailbox_.FindItem(Attribute(id, "RecurringMasterId"));
        if (series == nullptr)
            return ItemNotFound();
        if (series->kind != "CalendarItem" || Child(series->element.get(), "Recurrence") == nullptr)
            return Failure("ErrorCalendarCannotUseIdForRecurringMasterId", "The Id cannot be used as a recurring master Id.");
        const std::string text = Attribute(id, "InstanceIndex");
        const bool digits = !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
        // Text that is not one to six digits becomes 0, which the range check below turns down
        // together with positions beyond the series.
        index = digits ? std::stoi(text) : 0;
        // The position exists if walking the pattern yields at least that many starts. For an
        // endless series the walk goes as far as the position asked for.
        if (index < 1 || SeriesStarts(*series, static_cast<std::size_t>(index)).size() < static_cast<std::size_t>(index))
            return Failure("ErrorCalendarOccurrenceIndexIsOutOfRecurrenceRange", "Occurrence index is out of recurrence range.");
        if (series->deletedOccurrences.count(index) > 0)
            return Failure("ErrorCalendarOccurrenceIsDeletedFromRecurrence", "Occurrence with this index was previously deleted from the recurrence.");
        return std::nullopt;
    }

    // A change of one occurrence: checked whole, then kept on its series. An
    // occurrence ends after it starts and stays between its neighbours.
    Message UpdateOccurrence(const TiXmlElement* id, const TiXmlElement* change, const std::string& resolution) {
        Item* series = nullptr;
        int index = 0;
        if (std::optional<Message> refused = FindOccurrence(id, series, index))
            return *refused;
        if (resolution != "AlwaysOverwrite" && Stale(id, series->changeKey))
            return Failure("ErrorIrresolvableConflict", "The change key passed in the request does not match the current change key for the item.");
        // One more than the position, so the following occurrence is in the list for the neighbour
        // check. A series that ends yields all its starts anyway.
        const std::vector<std::uint32_t> starts = SeriesStarts(*series, static_cast<std::size_t>(index) + 1);
        // Where an occurrence stands now: its changed start if it has one, otherwise the
        // pattern's. The changed time can be read without a check because the tests further down
        // keep an unreadable one from being stored.
        const auto startOf = [&](int position) {
            const auto changed = series->changedOccurrences.find(position);
            if (changed != series->changedOccurrences.end())
                return TimeFields(Text(Child(changed->second.get(), "Start")))->ToMapiMinutes();
            return starts[static_cast<std::size_t>(position - 1)];
        };
        // A stand-alone item lets Refusal and Apply work on an occurrence as on any other item.
        // The series is not touched until the checks have passed.
        Item occurrence;
        occurrence.kind = "CalendarItem";
        if (const auto changed = series->changedOccurrences.find(index); changed != series->changedOccurrences.end()) {
            // A clone, so that a change refused later leaves the earlier one as it was.
            occurrence.element.reset(changed->second->Clone()->ToElement());
        } else {
            const std::uint32_t original = starts[static_cast<std::size_t>(index - 1)];
            // A first change starts from the times the pattern gives. Those two fields have to
            // exist, since the checks below read them even when the update sets neither.
            occurrence.element = std::make_shared<TiXmlElement>("t:CalendarItem");
            for (const auto& [name, minutes] : {std::pair{"t:Start", original},
                                                std::pair{"t:End", original + SeriesLength(*series)}}) {
                TiXmlElement field(name);
                field.InsertEndChild(TiXmlText(TimeText(minutes).c_str()));
                occurrence.element->InsertEndChild(field);
            }
        }
        for (const TiXmlElement* update : Children(Child(change, "Updates"))) {
            const TiXmlElement* path = update->FirstChildElement();
            // Needs its own test, because Refusal would let a valid pattern pass for a calendar
            // entry, and would let its removal pass as well. One occurrence cannot have a pattern
            // of its own.
            if (path != nullptr && Attribute(path, "FieldURI") == "calendar:Recurrence")
                return Failure("ErrorInvalidPropertySet", "The property cannot be set on this item.");
            if (std::optional<Message> refused = Refusal(occurrence, update))
                return *refused;
        }
        for (const TiXmlElement* update : Children(Child(change, "Updates")))
            Apply(occurrence, update);
        const std::optional<DateTimeValue> start = TimeFields(Text(Child(occurrence.element.get(), "Start")));
        const std::optional<DateTimeValue> end = TimeFields(Text(Child(occurrence.element.get(), "End")));
        if (!start || !end)
            return Failure("ErrorInvalidValueForProperty", "The value is invalid for the property.");
        // An end equal to the start is accepted; an earlier one is refused.
        if (end->ToMapiMinutes() < start->ToMapiMinutes())
            return Failure("ErrorCalendarEndDateIsEarlierThanStartDate", "EndDate is earlier than StartDate.");
        // The order is kept by days and not by hours. In a daily series the second occurrence can
        // change its hour, but moving it to the third one's day is refused, unless the third has
        // been deleted and the fourth is later still.
        const std::uint32_t day = MidnightOf(start->ToMapiMinutes());
        // Deleted occurrences are skipped and the search stops at the first living one. The
        // occurrences further off need no look, since each change before this one was held to the
        // same rule.
        for (int before = index - 1; before >= 1; --before) {
            if (series->deletedOccurrences.count(before) > 0)
                continue;
            if (MidnightOf(startOf(before)) >= day)
                return Failure("ErrorOccurrenceCrossingBoundary", "Modified occurrence is crossing or overlapping adjacent occurrence.");
            break;
        }
        for (int after = index + 1; after <= static_cast<int>(starts.size()); ++after) {
            if (series->deletedOccurrences.count(after) > 0)
                continue;
            if (MidnightOf(startOf(after)) <= day)
                return Failure("ErrorOccurrenceCrossingBoundary", "Modified occurrence is crossing or overlapping adjacent occurrence.");
            break;
        }
        // The series now owns the tree, and the entry replaces an earlier change of the same
        // position.
        series->changedOccurrences[index] = occurrence.element;
        mailbox_.Touch(*series);
        return {true, "NoError", "",
                "<m:Items><t:CalendarItem><t:ItemId Id=\"" + Escape(OccurrenceId(*series, index)) + "\" ChangeKey=\"" +
                    Escape(series->changeKey) + "\"/></t:CalendarItem></m:Items>"
                    "<m:ConflictResults><t:Count>0</t:Count></m:ConflictResults>"};
    }

    // What a real server says to a change it refuses: a set or append holds
    // exactly one property, and a recurrence is a valid one of a calendar entry.
    std::optional<Message> Refusal(const Item& item, const TiXmlElement* update) const {
        // Changes nothing and can be called for each update before the first is applied. Deletions
        // and updates without a path pass, as they carry no value to judge.
        const std::string kind = LocalName(update->Value());
        const TiXmlElement* path = update->FirstChildElement();
        if (kind == "DeleteItemField" || path == nullptr)
            return std::nullopt;
        // The value stands behind the path inside an element named after the item's kind, and that
        // element must hold a single property. A missing holder yields an empty list and the same
        // error.
        const TiXmlElement* holder = path->NextSiblingElement();
        const std::vector<TiXmlElement*> values = Children(holder);
        if (holder == nullptr || values.size() != 1)
            return Failure("ErrorIncorrectUpdatePropertyCount", "An object within a change description must contain one and only one property to modify.");
        if (LocalName(values.front()->Value()) != "Recurrence")
            return std::nullopt;
        // Both sides are tested, the stored item and the element that wraps the value in the
        // request.
        if (item.kind != "CalendarItem" || LocalName(holder->Value()) != "CalendarItem")
            return Failure("ErrorInvalidPropertySet", "The property cannot be set on this item.");
        if (!ValidRecurrence(values.front()))
            return Failure("ErrorCalendarInvalidRecurrence", "The recurrence pattern is not valid.");
        return std::nullopt;
    }

    // Sets, appends to or deletes one field: a plain field by its local name,
    // an indexed one by its entry key, an extended one by its tag.
    void Apply(Item& item, const TiXmlElement* update) {
        // Expects an update that Refusal has let through and leaves the version alone; the caller
        // calls Touch afterwards.
        const std::string kind = LocalName(update->Value());
        const TiXmlElement* path = update->FirstChildElement();
        if (path == nullptr)
            return;
        const std::string pathKind = LocalName(path->Value());
        const TiXmlElement* holder = path->NextSiblingElement();
        const TiXmlElement* value = holder == nullptr ? nullptr : holder->FirstChildElement();
        if (pathKind == "ExtendedFieldURI") {
            const std::string key = TagKey(path);
            // Removing a property that is not there is no error. A set and an append both replace
            // the stored value here.
            if (kind == "DeleteItemField") {
                item.extended.erase(key);
                return;
            }
            const TiXmlElement* property = Child(holder, "ExtendedProperty");
            ExtendedValue stored;
            WriteElement(path, stored.uriXml);
            stored.value = Text(Child(property, "Value"));
            item.extended[key] = stored;
            return;
        }
        const std::string field = Attribute(path, "FieldURI");
        // "calendar:Start" gives "Start". Without a colon, find returns npos, adding one wraps it
        // to 0, and the whole text is kept.
        const std::string local = field.substr(field.find(':') + 1);
        // A pattern set or removed drops the series' own occurrences.
        if (field == "calendar:Recurrence") {
            item.deletedOccurrences.clear();
            item.changedOccurrences.clear();
        }
        TiXmlElement* existing = nullptr;
        // A new value is matched by its own element name, because that is the name it will have in
        // the item. A deletion carries no value and goes by the field's name.
        for (TiXmlElement* child : Children(item.element.get())) {
            if (LocalName(child->Value()) == LocalName(value == nullptr ? local.c_str() : value->Value()))
                existing = child;
        }
        if (pathKind == "IndexedFieldURI") {
            // The container holds entries by key: replace or drop the one entry.
            const std::string key = Attribute(path, "FieldIndex");
            // The first entry of its kind needs its container made. TinyXML inserts a copy and
            // returns a pointer to that copy, which is the node to fill.
            if (existing == nullptr && value != nullptr)
                existing = item.element->InsertEndChild(TiXmlElement(value->Value()))->ToElement();
            if (existing == nullptr)
                return;
            for (TiXmlElement* entry : Children(existing)) {
                if (Attribute(entry, "Key") == key)
                    existing->RemoveChild(entry);
            }
            // The old entry under this key is gone by now, so inserting the new one makes a
            // replacement. For a deletion the work ends here, and the container stays even if it
            // is empty.
            if (kind != "DeleteItemField" && value != nullptr) {
                for (const TiXmlElement* entry : Children(value))
                    existing->InsertEndChild(*entry);
            }
            return;
        }
        if (kind == "DeleteItemField") {
            if (existing != nullptr)
                item.element->RemoveChild(existing);
            return;
        }
        if (value == nullptr)
            return;
        // Adds the elements inside the value behind those already there. When the item does not
        // have the field yet, the append falls through and sets it whole.
        if (kind == "AppendToItemField" && existing != nullptr) {
            for (const TiXmlElement* entry : Children(value))
                existing->InsertEndChild(*entry);
            return;
        }
        // Replacing keeps the field's place among the others, while a new field goes to the end.
        // Both calls copy the value, so nothing points into the request afterwards.
        if (existing != nullptr)
            item.element->ReplaceChild(existing, *value);
        else
            item.element->InsertEndChild(*value);
    }

    std::vector<Message> SendItem(const TiXmlElement* operation) {
        // Saving is the default: just the text "false" turns it off, and a missing attribute
        // counts as true.
        const bool save = Attribute(operation, "SaveItemToFolder") != "false";
        const TiXmlElement* saved = Child(operation, "SavedItemFolderId");
        std::vector<Message> messages;
        for (const TiXmlElement* id : Children(Child(operation, "ItemIds"))) {
            Item* item = mailbox_.FindItem(Attribute(id, "Id"));
            if (item == nullptr) {
                messages.push_back(ItemNotFound());
                continue;
            }
            // Sending holds a given change key to the current one and offers no way to overwrite,
            // unlike an update.
            if (Stale(id, item->changeKey)) {
                messages.push_back(Failure("ErrorStaleObject", "The change key is stale."));
                continue;
            }
            // Taken while the item is still in the mailbox, for the log that Answer writes.
            sent_.push_back(Text(Child(item->element.get(), "Subject")));
            const std::string oldId = item->id;
            if (save) {
                // A folder that is missing from the request or cannot be found leads to the sent
                // items, not to an error.
                const Folder* folder = saved != nullptr ? mailbox_.FindFolder(saved->FirstChildElement()) : nullptr;
                mailbox_.Place(*item, folder != nullptr ? folder->id : mailbox_.distinguished.at("sentitems"));
            }
            // A sent item leaves its folder whether or not a copy was saved. The saved copy has a
            // new id, and the old one is no longer found.
            mailbox_.items.erase(oldId);
            messages.push_back({});
        }
        return messages;
    }

    Mailbox& mailbox_;
};

} // namespace

// --- The server ------------------------------------------------------------------

FakeEwsServer::FakeEwsServer(const std::filesystem::path& folder, Identity identity)
    : certificates_(folder), identity_(identity), mailbox_(std::make_unique<Mailbox>()) {
    // The root's parent id is empty, which is what ends each climb up the tree. The reference
    // stays good while the next folder is added, because the map does not move its entries.
    Folder& root = mailbox_->AddFolder("", "", "", "root");
    Folder& top = mailbox_->AddFolder(root.id, "Top of Information Store", "IPF.Note", "msgfolderroot");
    const std::string topId = top.id;
    // Each folder that the operations look up by name, such as "drafts" or "deleteditems", has to
    // be in this table, since most of those lookups throw for an unknown name.
    const struct {
        const char* name;
        const char* display;
        const char* folderClass;
    } standard[] = {{"inbox", "Inbox", "IPF.Note"},
                    {"drafts", "Drafts", "IPF.Note"},
                    {"sentitems", "Sent Items", "IPF.Note"},
                    {"deleteditems", "Deleted Items", "IPF.Note"},
                    {"outbox", "Outbox", "IPF.Note"},
                    {"junkemail", "Junk E-mail", "IPF.Note"},
                    {"calendar", "Calendar", "IPF.Appointment"},
                    {"contacts", "Contacts", "IPF.Contact"},
                    {"tasks", "Tasks", "IPF.Task"},
                    {"notes", "Notes", "IPF.StickyNote"},
                    {"journal", "Journal", "IPF.Journal"}};
    for (const auto& entry : standard)
        mailbox_->AddFolder(topId, entry.display, entry.folderClass, entry.name);

    // No branch applies to PlainHttp, so the path stays empty for it; BaseUrl writes "http" in
    // that case.
    std::filesystem::path tls;
    if (identity == Identity::Trusted)
        tls = certificates_.ServerFile();
    else if (identity == Identity::Untrusted)
        tls = certificates_.UntrustedServerFile();
    else if (identity == Identity::OtherHost)
        tls = certificates_.OtherHostServerFile();
    // Comes after the mailbox is filled, because a request can reach Handle as soon as the server
    // exists.
    server_ = std::make_unique<loopback::HttpServer>(
        [this](const loopback::Request& request) { return Handle(request); }, tls);
    // Like the real service: one connection carries request after request.
    server_->KeepConnectionsOpen();
}

// The server goes first, while the members its handler uses are still alive, whatever their order
// in the class.
FakeEwsServer::~FakeEwsServer() { server_.reset(); }

std::string FakeEwsServer::BaseUrl() const {
    return std::string(identity_ == Identity::PlainHttp ? "http" : "https") + "://localhost:" +
           std::to_string(server_->port()) + "/";
}

std::uint16_t FakeEwsServer::Port() const { return server_->port(); }

void FakeEwsServer::SetCredentials(const std::string& user, const std::string& password) {
    std::lock_guard guard(lock_);
    user_ = user;
    password_ = password;
}

void FakeEwsServer::SetSoapPrefix(const std::string& prefix) {
    std::lock_guard guard(lock_);
    soapPrefix_ = prefix;
}

void FakeEwsServer::ScriptPostFaults(std::vector<PostFault> faults) {
    std::lock_guard guard(lock_);
    // Joins the queue behind faults scripted earlier. Each POST that no scripted reply answers
    // takes one from the front.
    faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void FakeEwsServer::FailNextOperation(const std::string& operation, const std::string& code) {
    std::lock_guard guard(lock_);
    // One entry for each operation name, used up by the next such request. A second call before
    // that replaces the code.
    failingOperations_[operation] = code;
}

void FakeEwsServer::ScriptPostReplies(std::vector<loopback::Reply> replies) {
    std::lock_guard guard(lock_);
    // These are sent as they are and go ahead of faults and of the mailbox, one for each POST.
    scriptedReplies_.insert(scriptedReplies_.end(), replies.begin(), replies.end());
}

void FakeEwsServer::AnswerNextOperation(const std::string& operation, const std::string& bodyXml) {
    std::lock_guard guard(lock_);
    // The text becomes the content of the SOAP body without any escaping, so it has to be
    // well-formed XML. It is used once.
    replacedAnswers_[operation] = bodyXml;
}

void FakeEwsServer::FailProbes(int count) {
    std::lock_guard guard(lock_);
    // A positive count runs down with each probe. A negative one is not counted, so the probes
    // then fail until this is called again.
    failingProbes_ = count;
}

void FakeEwsServer::ReleaseHeldPosts() {
    int upTo = 0;
    {
        // The lock covers the read of the count and is free again before the gates are opened.
        std::lock_guard guard(lock_);
        upTo = heldCount_;
    }
    // Gates are numbered from 1 in the order the posts were held. With two released and five held,
    // this opens gates 3, 4 and 5; a second call without new ones does nothing. The released count
    // is used outside the lock, so calls must not overlap.
    for (int gate = released_ + 1; gate <= upTo; ++gate)
        server_->OpenGate("held-" + std::to_string(gate));
    released_ = upTo;
}

std::vector<std::string> FakeEwsServer::Log() const {
    std::lock_guard guard(lock_);
    return log_;
}

// Differs from Log, which has the name of each authorised request, even one that was refused or
// failed on purpose. This list gets a name when the operation was really run, followed by its sent
// subjects and cancellations.
std::vector<std::string> FakeEwsServer::Operations() const {
    std::lock_guard guard(lock_);
    return operations_;
}

std::vector<loopback::Request> FakeEwsServer::Requests() const { return server_->Requests(); }

void FakeEwsServer::ClearLog() {
    std::lock_guard guard(lock_);
    // Empties both lists kept here. The requests are recorded by the HTTP server and stay.
    log_.clear();
    operations_.clear();
}

std::string FakeEwsServer::DistinguishedFolderId(const std::string& name) const {
    std::lock_guard guard(lock_);
    const auto found = mailbox_->distinguished.find(name);
    return found == mailbox_->distinguished.end() ? "" : found->second;
}

std::string FakeEwsServer::AddFolder(const std::string& parentId, const std::string& displayName,
                                     const std::string& folderClass) {
    std::lock_guard guard(lock_);
    // A wrong id in a test is thrown at once, as the folder would otherwise hang below nothing and
    // appear in no listing. Equal names are not refused here, unlike in CreateFolder.
    if (mailbox_->folders.count(parentId) == 0)
        throw std::invalid_argument("fake EWS server: no folder " + parentId);
    return mailbox_->AddFolder(parentId, displayName, folderClass, "").id;
}

std::string FakeEwsServer::AddItem(const std::string& folderId, const std::string& itemXml) {
    std::lock_guard guard(lock_);
    if (mailbox_->folders.count(folderId) == 0)
        throw std::invalid_argument("fake EWS server: no folder " + folderId);
    // A setting of TinyXML for the whole process. It has to be off before parsing, or runs of
    // blanks and line ends in a body would shrink to a single blank.
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    document.Parse(itemXml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error() || document.RootElement() == nullptr)
        throw std::invalid_argument("fake EWS server: item is not XML: " + itemXml);
    MailboxOperations operations(*mailbox_);
    // Goes straight to Store, so a test can also place an item with a recurrence that CreateItem
    // would refuse.
    return operations.Store(Item{}, *document.RootElement(), folderId).id;
}

std::string FakeEwsServer::AddAttachment(const std::string& itemId, const std::string& name,
                                         const std::string& content) {
    std::lock_guard guard(lock_);
    Item* item = mailbox_->FindItem(itemId);
    if (item == nullptr)
        throw std::invalid_argument("fake EWS server: no item " + itemId);
    // The caller passes plain bytes, while the mailbox keeps Base64, hence the encoding here that
    // CreateAttachment does without.
    Attachment attachment{mailbox_->NewId('A'), name, ToBase64(content)};
    item->attachments.push_back(attachment);
    // The item's change key moves on, so one that was read before this call is stale afterwards.
    mailbox_->Touch(*item);
    return attachment.id;
}

int FakeEwsServer::ItemCount(const std::string& folderId) const {
    std::lock_guard guard(lock_);
    return mailbox_->Count(folderId, false);
}

bool FakeEwsServer::HasItem(const std::string& itemId) const {
    std::lock_guard guard(lock_);
    return mailbox_->items.count(itemId) > 0;
}

std::string FakeEwsServer::ItemXml(const std::string& itemId) const {
    std::lock_guard guard(lock_);
    const Item* item = mailbox_->FindItem(itemId);
    if (item == nullptr)
        return "";
    Shape full;
    full.base = "AllProperties";
    // The qualified name is needed because this method hides the free function of the same name.
    // The shape names no tags, so the text has no extended properties.
    return tvn::ewstest::ItemXml(*mailbox_, *item, full);
}

std::string FakeEwsServer::EntryIdHex(const std::string& id) const {
    std::lock_guard guard(lock_);
    // Items are tried first and folders second; their ids differ in the kind letter, so the two
    // cannot be confused. An unknown id gives an empty string.
    if (const Item* item = mailbox_->FindItem(id))
        return Hex(item->entryId);
    const auto folder = mailbox_->folders.find(id);
    return folder == mailbox_->folders.end() ? "" : Hex(folder->second.entryId);
}

std::string FakeEwsServer::SearchKeyHex(const std::string& itemId) const {
    std::lock_guard guard(lock_);
    const Item* item = mailbox_->FindItem(itemId);
    return item == nullptr ? "" : Hex(item->searchKey);
}

void FakeEwsServer::FailItemReads(const std::string& itemId, const std::string& code) {
    std::lock_guard guard(lock_);
    mailbox_->failingReads[itemId] = code;
}

void FakeEwsServer::SetListingLimit(int items) {
    std::lock_guard guard(lock_);
    mailbox_->listingLimit = items;
}

void FakeEwsServer::SetListingAlwaysMore(bool always) {
    std::lock_guard guard(lock_);
    mailbox_->listingAlwaysMore = always;
}

bool FakeEwsServer::Authorised(const loopback::Request& request) const {
    const std::string header = request.Header("Authorization");
    if (header.rfind("Basic ", 0) != 0)
        return false;
    // The header holds user and password joined by a colon, in Base64, behind the six characters
    // of "Basic ". Decoding it and comparing the whole avoids splitting, which a colon in the
    // password would upset.
    return FromBase64(header.substr(6)) == user_ + ":" + password_;
}

loopback::Reply FakeEwsServer::Handle(const loopback::Request& request) {
    // Held until the reply is built, so requests are worked off one after another and the mailbox
    // needs no lock of its own.
    std::lock_guard guard(lock_);
    // A challenge is part of every authentication, so it is not logged.
    if (!Authorised(request))
        return Http(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"localhost\""});
    // A method other than GET is treated as a POST, without looking at its name.
    if (request.method == "GET") {
        log_.push_back("GET");
        return Probe();
    }
    return Post(request);
}

loopback::Reply FakeEwsServer::Probe() {
    // A failing probe still answers 200 but with a web page in place of the service description,
    // so the client has to look at the content. It shows in Log and not in Operations.
    if (failingProbes_ != 0) {
        if (failingProbes_ > 0)
            --failingProbes_;
        return Http(200, "OK", "<html><body>Outlook Web Access</body></html>",
                    {"Content-Type: text/html"});
    }
    operations_.push_back("GET");
    return Http(200, "OK", ServiceDescription, {"Content-Type: text/xml; charset=utf-8"});
}

loopback::Reply FakeEwsServer::Post(const loopback::Request& request) {
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    document.Parse(request.body.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // These pointers lead into the document, which lives until this function returns; the
    // operations copy what they want to keep.
    const TiXmlElement* envelope = document.RootElement();
    const TiXmlElement* body = Child(envelope, "Body");
    const TiXmlElement* operation = body == nullptr ? nullptr : body->FirstChildElement();
    // A body without an operation is logged as "?", so Log has an entry for each authorised POST.
    const std::string name = operation == nullptr ? "?" : LocalName(operation->Value());
    log_.push_back(name);
    // Returns before the faults and the mailbox are reached: the operation is not run, and queued
    // faults wait for a later POST.
    if (!scriptedReplies_.empty()) {
        loopback::Reply scripted = scriptedReplies_.front();
        scriptedReplies_.pop_front();
        return scripted;
    }

    bool held = false;
    // The first three kinds return from here, so the mailbox is not changed and the client can
    // repeat the request. A held one is carried out at once, and just its answer is delayed.
    if (!faults_.empty()) {
        const PostFault fault = faults_.front();
        faults_.pop_front();
        switch (fault) {
        case PostFault::Unauthorised:
            return Http(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"localhost\""});
        case PostFault::ServerError:
            return Http(500, "Internal Server Error", SoapFault(soapPrefix_, "The server is busy."),
                        {"Content-Type: text/xml; charset=utf-8"});
        case PostFault::Reset:
            return loopback::Reply().Reset();
        case PostFault::Held:
            held = true;
            break;
        }
    }
    loopback::Reply answer = Answer(request, document, name, operation);
    if (!held)
        return answer;
    loopback::Reply slow;
    // The wait is a step of the reply and does not happen here, so the lock is free while the
    // client waits. The gate's name has to fit the one that ReleaseHeldPosts opens.
    slow.WaitForGate("held-" + std::to_string(++heldCount_));
    // Repeats the text of the finished answer behind the gate, step by step.
    for (const loopback::Reply::Step& step : answer.Steps())
        slow.Send(step.text);
    return slow;
}

loopback::Reply FakeEwsServer::Answer(const loopback::Request& request, const TiXmlDocument& document,
                                      const std::string& name, const TiXmlElement* operation) {
    // The order matters: a malformed request comes first and uses up nothing, then a scripted
    // failure, then a replaced answer, and last the mailbox.
    const TiXmlElement* envelope = document.RootElement();
    if (document.Error() || envelope == nullptr || LocalName(envelope->Value()) != "Envelope" ||
        operation == nullptr || request.Header("Content-Type").rfind("text/xml", 0) != 0)
        return Http(500, "Internal Server Error", SoapFault(soapPrefix_, "The request is not a SOAP message."),
                    {"Content-Type: text/xml; charset=utf-8"});
    const auto failing = failingOperations_.find(name);
    if (failing != failingOperations_.end()) {
        // The code is copied before the entry is erased. If a replaced answer is waiting for the
        // same operation, it is left for the next request.
        const std::vector<Message> refused{Failure(failing->second, "Refused as the test asked.")};
        failingOperations_.erase(failing);
        return Http(200, "OK", Envelope(soapPrefix_, name, refused), {"Content-Type: text/xml; charset=utf-8"});
    }
    const auto replaced = replacedAnswers_.find(name);
    if (replaced != replacedAnswers_.end()) {
        const std::string p = soapPrefix_ + ":";
        const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + p + "Envelope xmlns:" +
                                 soapPrefix_ + "=\"" + SoapNamespace + "\"><" + p + "Body>" +
                                 replaced->second + "</" + p + "Body></" + p + "Envelope>";
        // Erased once the text is built, as that reads from the entry.
        replacedAnswers_.erase(replaced);
        return Http(200, "OK", text, {"Content-Type: text/xml; charset=utf-8"});
    }
    MailboxOperations operations(*mailbox_);
    const std::optional<std::vector<Message>> messages = operations.Run(name, operation);
    // Reached for an unknown operation and for a paged view that breaks the schema. Neither is
    // added to the operations list.
    if (!messages)
        return Http(500, "Internal Server Error",
                    SoapFault(soapPrefix_, "The request failed schema validation: " + name),
                    {"Content-Type: text/xml; charset=utf-8"});
    operations_.push_back(name);
    // Sending an item with the subject "Hi" adds "SendItem" and then "sent:Hi", so a test can
    // check both the call and its effect.
    for (const std::string& subject : operations.sent_)
        operations_.push_back("sent:" + subject);
    for (const std::string& cancellations : operations.cancellations_)
        operations_.push_back("cancellations:" + cancellations);
    return Http(200, "OK", Envelope(soapPrefix_, name, *messages),
                {"Content-Type: text/xml; charset=utf-8"});
}

} // namespace tvn::ewstest
