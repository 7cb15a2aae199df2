#pragma once

// A generic tree of named text values, into which extended-property answers
// are read.

#include "tessaro/adaptors/exchange/auto_free_list.h"

#include <map>
#include <string>

class CCustomItem {
public:
    CCustomItem() = default;
    CCustomItem(const CCustomItem&) = delete;
    CCustomItem& operator=(const CCustomItem&) = delete;

    // A missing name reads as "" and is entered with that value.
    std::string GetPropertyValue(const std::string& name);
    void SetPropertyValue(const std::string& name, const std::string& value);
    // Takes ownership.
    void AddChild(CCustomItem* child);
    int GetChildCount() const;
    // Null outside 0 to count - 1.
    CCustomItem* GetChild(int index) const;
    void RemoveChilds();

    const std::map<std::string, std::string>& GetProperties() const { return properties_; }

private:
    std::map<std::string, std::string> properties_;
    CAutoFreeList<CCustomItem*> children_;
};
