/*
 * Walks messages, node lists and elements in order and turns each element, by recursion, into a
 * property tree that is appended to the output list. An empty answer fails before the list is
 * touched.
 */
#include "tessaro/adaptors/exchange/custom_item_response_mapper.h"

#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_messages.h"

#include <tinyxml.h>

bool CCustomItemResponseMapper::Map(CResponseMessages& messages) {
    if (messages.messages.empty())
        return false;
    for (const auto& message : messages.messages) {
        for (const auto& list : message->nodeLists) {
            for (const TiXmlElement* element : list->elements) {
                if (CCustomItem* item = ConvertElement(element))
                    output_->push_back(item);
            }
        }
    }
    return true;
}

// The depth is bounded by the parser of the answer, which refuses deeper texts.
CCustomItem* CCustomItemResponseMapper::ConvertElement(const TiXmlElement* element) {
    if (element == nullptr)
        return nullptr;
    const std::string local = GetLocalName(element->Value());
    if (local.empty())
        return nullptr;
    auto* item = new CCustomItem;
    item->SetPropertyValue(CustomItemNameProperty, local);
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // Either a nested element or an attribute makes the child a tree of its own; only a bare
        // leaf is flattened into a property.
        if (child->FirstChildElement() != nullptr || child->FirstAttribute() != nullptr) {
            if (CCustomItem* converted = ConvertElement(child))
                item->AddChild(converted);
            continue;
        }
        // Setting replaces, so of several leaves with the same name the last one stays.
        item->SetPropertyValue(GetLocalName(child->Value()), GetElementText(child));
    }
    // Attributes come after the leaves and win over a leaf of the same name. No XML name can be
    // "@", so the name property is never overwritten.
    for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next())
        item->SetPropertyValue(attribute->Name(), attribute->Value());
    return item;
}
