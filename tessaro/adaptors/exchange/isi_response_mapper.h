#pragma once

// Turns the elements of an answer into new items of the program (mails,
// contacts, calendar entries with their recurrence, tasks, notes, posts,
// folders, attachments, distribution lists), each with its ids packed under
// "EX2007", "CHKEY" (when asked for) and "DEFAULT" (the entry id in hex), and
// appends them to the caller's list.

#include "tessaro/adaptors/exchange/response_mapper.h"

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TiXmlElement;

namespace tvnItem {
class ISynchronizableItem;
class CPyxItem;
class CMailItem;
class CContactItem;
class CCalendarItem;
class CTaskItem;
class CNotesItem;
class CPostItem;
class CFolder;
class CAttachedItem;
class CDistributionList;
} // namespace tvnItem
class RecurrencePattern;

class CISIResponseMapper : public IResponseMapper {
public:
    using Output = std::list<tvnItem::ISynchronizableItem*>;

    // The caller owns the list and every item appended to it.
    explicit CISIResponseMapper(Output* output);
    ~CISIResponseMapper() override;
    CISIResponseMapper(const CISIResponseMapper&) = delete;
    CISIResponseMapper& operator=(const CISIResponseMapper&) = delete;

    void SetReadChangeKey(bool read) { readChangeKey_ = read; }
    void SetStopOnError(bool stop) override { stopOnError_ = stop; }
    bool GetStopOnError() override { return stopOnError_; }

    // True when the answer holds at least one response message.
    bool Map(CResponseMessages& messages) override;
    // Maps the element as it is read; the item waits for Map.
    bool Take(const CResponseMessages& messages, const TiXmlElement& element) override;
    void DropTaken() override;

    // Per response message of the last answer mapped, in its order.
    struct MessageOutcome {
        std::size_t elements = 0; // listed, known to the mapper or not
        bool complete = true;     // false for a listing the server cut short
        std::string errorCode;    // empty for a message that succeeded
        long long nextOffset = -1; // the server's offset of its next page, -1 when not given
    };
    const std::vector<MessageOutcome>& GetOutcomes() const { return outcomes_; }
    // A new item owned by the caller, or null for an element it does not know.
    tvnItem::ISynchronizableItem* MapElement(const TiXmlElement* element);

private:
    const TiXmlElement* Child(const TiXmlElement* element, std::string_view name) const;
    std::string ChildText(const TiXmlElement* element, const char* name, bool* found = nullptr) const;
    std::u16string ChildWide(const TiXmlElement* element, const char* name, bool* found = nullptr) const;
    bool ExtendedProperty(const TiXmlElement* element, const char* tag, std::string& value) const;
    // The value of an attribute of the first child of that name, when both are there.
    bool ChildAttribute(const TiXmlElement* element, std::string_view name, const std::string& attribute,
                        std::string& value) const;
    void IndexChildren(const TiXmlElement* element);

    bool MapIds(const TiXmlElement* element, tvnItem::CPyxItem& item);
    bool MapCommon(const TiXmlElement* element, tvnItem::CPyxItem& item);
    bool MapMail(const TiXmlElement* element, tvnItem::CMailItem& mail);
    bool MapRecipients(const TiXmlElement* element, const char* container, int kind,
                       tvnItem::CMailItem& mail);
    bool MapContact(const TiXmlElement* element, tvnItem::CContactItem& contact);
    bool MapCalendarItem(const TiXmlElement* element, tvnItem::CCalendarItem& entry);
    bool MapRecurrence(RecurrencePattern& pattern, const TiXmlElement* recurrence,
                       const TiXmlElement* entry);
    bool MapTask(const TiXmlElement* element, tvnItem::CTaskItem& task);
    bool MapNote(const TiXmlElement* element, tvnItem::CNotesItem& note);
    bool MapPost(const TiXmlElement* element, tvnItem::CPostItem& post);
    bool MapFolder(const TiXmlElement* element, tvnItem::CFolder& folder);
    bool MapAttachment(const TiXmlElement* element, tvnItem::CAttachedItem& attachment);
    bool MapDistributionList(const TiXmlElement* element, tvnItem::CDistributionList& list);

    Output* output_;
    // Mapped from taken elements, in their order (null for an unknown one).
    std::deque<std::unique_ptr<tvnItem::ISynchronizableItem>> taken_;
    std::vector<MessageOutcome> outcomes_;
    std::string typesPrefix_;
    std::string idElementName_;
    // The first child of each name under the types prefix, of the element
    // being mapped: an item looks up some twenty children, most of them absent.
    // Hashed: an item of a million children of thousands of names is indexed
    // in one walk, not one walk of the names per child.
    const TiXmlElement* indexed_ = nullptr;
    std::unordered_map<std::string_view, const TiXmlElement*> children_;
    bool readChangeKey_ = false;
    bool stopOnError_ = true;
};
