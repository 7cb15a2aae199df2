#pragma once

// FindItem and FindFolder: the items or sub-folders of the request's folders,
// narrowed by an optional restriction.

#include "tessaro/adaptors/exchange/item_request.h"
#include "tessaro/adaptors/exchange/search_filter.h"

class CFindItemRequest : public CItemRequest {
public:
    CFindItemRequest();

    // 0 Shallow, 1 Deep, 2 SoftDeleted; other values are written as Shallow.
    virtual void SetTraversalLevel(std::int32_t level) { traversal_ = level; }
    const std::string& GetRequestXML() override;

    // Keeps a copy.
    void AddFilter(ISearchFilter& filter) { filters_.AddFilter(filter); }
    void ClearFilters() { filters_.ClearFilters(); }
    // Between the filters added: 1 Or, 2 And.
    void SetFilterType(std::int32_t type) { filters_.SetFilterType(type); }
    void GetXMLTraversal(XmlWriter& writer);
    void GetFilters(XmlWriter& writer);
    // Asks for at most `maximum` items from position `offset` of each folder's
    // listing (an item listing only); servers cut long listings at their own
    // limit as well.
    void SetIndexedPage(std::int32_t maximum, std::int32_t offset) {
        pageMaximum_ = maximum;
        pageOffset_ = offset;
    }

private:
    CMultiFilter filters_;
    std::int32_t traversal_ = 0;
    std::int32_t pageMaximum_ = 0; // 0: no paged view
    std::int32_t pageOffset_ = 0;
};
