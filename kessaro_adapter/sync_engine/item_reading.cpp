/*
 * Reading actions ask a DAO for items, write each one found into an "items" element and push that
 * element to the host as an event. Reading a folder normally yields a begin event, one or more
 * info events and an end event, all with the folder's full id. Reading a list yields one info
 * event with an empty parent id, and its end event comes from a separate action.
 */
#include "kessaro_adapter/sync_engine/item_reading.h"

#include <tinyxml.h>

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::app {

// Copies the element, because both actions build it as a local or replace it before the host
// fetches the event.
ElementEvent::ElementEvent(const std::string& type, const TiXmlElement& element)
    : BasicEvent(type), carried(std::make_unique<TiXmlElement>(element)) {}

// Defined here because the header only forward-declares TiXmlElement, and the unique_ptr needs the
// complete type to delete it.
ElementEvent::~ElementEvent() = default;

void ElementEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    element.InsertEndChild(*carried);
}

void ReadItemsBeginEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    element.SetAttribute("parentId", parentId);
}

ReadItemsInfoEvent::ReadItemsInfoEvent(const TiXmlElement& items, const std::string& parentId)
    : ElementEvent("read_item_info", items), parentId(parentId) {}

void ReadItemsInfoEvent::toXml(TiXmlElement& element) const {
    ElementEvent::toXml(element);
    element.SetAttribute("parentId", parentId);
}

ReadItemsAction::ReadItemsAction(std::shared_ptr<events::EventQueue> eventQueue, ItemList items)
    : AbstractReadItemAction(std::move(eventQueue)), items(std::move(items)) {}

void ReadItemsAction::execute() {
    TiXmlElement list("items");
    for (const auto& [id, dao] : items) {
        // An id that the DAO does not find is left out; the event is pushed even when no item
        // remains.
        const dao::BusinessObject object = dao->findById(id);
        if (!object)
            continue;
        TiXmlNode* item = list.InsertEndChild(TiXmlElement("item"));
        dao->toXml(object->getId(), *item->ToElement());
    }
    eventQueue->push(std::make_shared<ReadItemsInfoEvent>(list, ""), false);
}

void ReadItemsEndAction::execute() {
    eventQueue->push(std::make_shared<ReadItemsEndEvent>(""), false);
}

ReadChildrenAction::ReadChildrenAction(std::string parentId, std::shared_ptr<filedao::IFileDao> dao,
                                       std::int32_t pageSize,
                                       std::shared_ptr<events::EventQueue> eventQueue)
    : parentId(std::move(parentId)), dao(std::move(dao)), pageSize(pageSize),
      eventQueue(std::move(eventQueue)) {}

void ReadChildrenAction::execute() {
    // Stays outside the try: if this throws, there is no full id for an end event, so the
    // exception leaves before anything is queued.
    const std::string parent = dao->getFullId(parentId);
    try {
        // Listed before the begin event is pushed, so a listing that throws yields the end event
        // alone.
        const dao::BusinessObjectList children = dao->getChildren(parentId);
        eventQueue->push(std::make_shared<ReadItemsBeginEvent>(parent), false);
        auto list = std::make_unique<TiXmlElement>("items");
        std::int32_t inPage = 0;
        for (const auto& child : children) {
            const dao::BusinessObject object = dao->findById(child->getId());
            if (!object)
                continue;
            // Counted before the item is described, so an item whose description fails still takes
            // its place in the page.
            ++inPage;
            TiXmlNode* item = list->InsertEndChild(TiXmlElement("item"));
            try {
                dao->toXml(object->getId(), *item->ToElement());
            } catch (...) {
                // The item stays listed, described as far as it could be.
            }
            // With pageSize 2 and five children, this pushes two pages of two and leaves one item
            // for the push after the loop.
            if (pageSize != 0 && inPage == pageSize) {
                eventQueue->push(std::make_shared<ReadItemsInfoEvent>(*list, parent), false);
                inPage = 0;
                list = std::make_unique<TiXmlElement>("items");
            }
        }
        // Pushed even when empty: four children at pageSize 2 give pages of 2, 2 and 0, and an
        // empty folder gives one page of 0.
        eventQueue->push(std::make_shared<ReadItemsInfoEvent>(*list, parent), false);
        eventQueue->push(std::make_shared<ReadItemsEndEvent>(parent), false);
    } catch (const std::exception&) {
        // Pages already queued stay valid, the unfinished page is dropped, and the end event still
        // closes the reading.
        eventQueue->push(std::make_shared<ReadItemsEndEvent>(parent), false);
    }
}

} // namespace tvn::app

namespace tvn::system {

void SystemEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "message", tools::toUtf8(message).c_str());
}

} // namespace tvn::system
