#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/event_queue.h"

class TiXmlElement;

namespace tvn::filedao {
class IFileDao;
}

namespace tvn::app {

// An event that carries a copy of an XML element as its child.
class ElementEvent : public events::BasicEvent {
public:
    ElementEvent(const std::string& type, const TiXmlElement& element);
    ~ElementEvent() override;
    void toXml(TiXmlElement& element) const override;

private:
    std::unique_ptr<TiXmlElement> carried;
};

// "read_item_begin" and "read_item_end": the attribute "parentId".
class ReadItemsBeginEvent : public events::BasicEvent {
public:
    explicit ReadItemsBeginEvent(const std::string& parentId)
        : BasicEvent("read_item_begin"), parentId(parentId) {}
    void toXml(TiXmlElement& element) const override;

protected:
    ReadItemsBeginEvent(const std::string& type, const std::string& parentId)
        : BasicEvent(type), parentId(parentId) {}

private:
    std::string parentId;
};

class ReadItemsEndEvent : public ReadItemsBeginEvent {
public:
    explicit ReadItemsEndEvent(const std::string& parentId)
        : ReadItemsBeginEvent("read_item_end", parentId) {}
};

// "read_item_info": the "items" element, then the attribute "parentId".
class ReadItemsInfoEvent : public ElementEvent {
public:
    ReadItemsInfoEvent(const TiXmlElement& items, const std::string& parentId);
    void toXml(TiXmlElement& element) const override;

private:
    std::string parentId;
};

class GetChildrenBeginEvent : public events::BasicEvent {
public:
    GetChildrenBeginEvent() : BasicEvent("get_children_begin") {}
};

class GetChildrenInfoEvent : public ElementEvent {
public:
    explicit GetChildrenInfoEvent(const TiXmlElement& element)
        : ElementEvent("get_children_info", element) {}
};

class GetChildrenEndEvent : public events::BasicEvent {
public:
    GetChildrenEndEvent() : BasicEvent("get_children_end") {}
};

// Marks the item-reading actions, so that the application can withdraw them.
class IReadItemAction : public actions::IAction {};

class AbstractReadItemAction : public IReadItemAction {
public:
    explicit AbstractReadItemAction(std::shared_ptr<events::EventQueue> eventQueue)
        : eventQueue(std::move(eventQueue)) {}

protected:
    std::shared_ptr<events::EventQueue> eventQueue;
};

// Describes the items of a list of (id, DAO) in one "read_item_info".
class ReadItemsAction : public AbstractReadItemAction {
public:
    using ItemList = std::vector<std::pair<std::string, std::shared_ptr<filedao::IFileDao>>>;
    ReadItemsAction(std::shared_ptr<events::EventQueue> eventQueue, ItemList items);
    void execute() override;

private:
    ItemList items;
};

class ReadItemsEndAction : public AbstractReadItemAction {
public:
    using AbstractReadItemAction::AbstractReadItemAction;
    void execute() override;
};

// The children of one folder, in "read_item_info" pages of pageSize items (0: one page).
class ReadChildrenAction : public actions::IAction {
public:
    ReadChildrenAction(std::string parentId, std::shared_ptr<filedao::IFileDao> dao,
                       std::int32_t pageSize, std::shared_ptr<events::EventQueue> eventQueue);
    void execute() override;

private:
    std::string parentId;
    std::shared_ptr<filedao::IFileDao> dao;
    std::int32_t pageSize;
    std::shared_ptr<events::EventQueue> eventQueue;
};

} // namespace tvn::app

namespace tvn::system {

// "sys_event": a message from the system to the host, as child "message".
class SystemEvent : public events::BasicEvent {
public:
    explicit SystemEvent(const std::u16string& message) : BasicEvent("sys_event"), message(message) {}
    void toXml(TiXmlElement& element) const override;
    const std::u16string& getMessage() const { return message; }

private:
    std::u16string message;
};

} // namespace tvn::system
