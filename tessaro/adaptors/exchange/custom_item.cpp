/*
 * Keeps one tree node as a map of named values and a list of child nodes, appended in order.
 */
#include "tessaro/adaptors/exchange/custom_item.h"

#include <iterator>

std::string CCustomItem::GetPropertyValue(const std::string& name) {
    return properties_[name];
}

void CCustomItem::SetPropertyValue(const std::string& name, const std::string& value) {
    properties_[name] = value;
}

void CCustomItem::AddChild(CCustomItem* child) {
    children_.push_back(child);
}

int CCustomItem::GetChildCount() const {
    return static_cast<int>(children_.size());
}

CCustomItem* CCustomItem::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    // Steps from the front, so index 0 is the child added first.
    return *std::next(children_.begin(), index);
}

void CCustomItem::RemoveChilds() {
    children_.Clear();
}
