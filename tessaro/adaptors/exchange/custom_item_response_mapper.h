#pragma once

// A response mapper that knows no item kind: every returned element becomes
// a generic property tree. The name property "@" holds the element's local
// name; leaf children become properties, children with children or
// attributes become child trees, attributes become properties.

#include "tessaro/adaptors/exchange/custom_item.h"
#include "tessaro/adaptors/exchange/response_mapper.h"

class TiXmlElement;

inline constexpr const char* CustomItemNameProperty = "@";

class CCustomItemResponseMapper : public IResponseMapper {
public:
    // The caller owns the list and the trees appended to it.
    explicit CCustomItemResponseMapper(CAutoFreeList<CCustomItem*>* output) : output_(output) {}

    // True as soon as the answer holds one response message.
    bool Map(CResponseMessages& messages) override;
    void SetStopOnError(bool) override {}
    bool GetStopOnError() override { return true; }

    // A new tree owned by the caller, or null for an element without a local name.
    static CCustomItem* ConvertElement(const TiXmlElement* element);

private:
    CAutoFreeList<CCustomItem*>* output_;
};
