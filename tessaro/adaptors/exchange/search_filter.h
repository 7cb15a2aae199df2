#pragma once

// The restriction of a find request: a tree of filters, each writing itself
// into the request body and copying itself. A filter handed to a request or
// to a multi filter is copied, so the caller keeps its own.

#include "tessaro/adaptors/exchange/auto_free_list.h"
#include "tessaro/adaptors/exchange/property_path.h"
#include "tessaro/adaptors/exchange/web_action.h"

#include <cstdint>
#include <memory>
#include <string>

class XmlWriter;

class ISearchFilter : public IWebAction {
public:
    virtual void GetAsXML(XmlWriter& writer) = 0;
    // A new filter owned by the caller.
    virtual ISearchFilter* GetCopy() = 0;
};

// A text property that contains a constant.
class CContainFilter : public ISearchFilter {
public:
    // 0 FullString, 1 Prefixed, 2 Substring, 3 PrefixOnWords, 4 ExactPhrase.
    virtual void SetContainmentMode(std::int32_t mode) { containmentMode_ = mode; }
    // 0 leaves the attribute out; 1 Exact to 8 LooseAndIgnoreCaseAndIgnoreNonSpace.
    virtual void ContainmentComparison(std::int32_t comparison) { containmentComparison_ = comparison; }
    // Kind 0: a field path such as "item:ItemClass".
    virtual void SetURI(const std::string& path, std::int32_t kind) {
        path_ = path;
        pathKind_ = kind;
    }
    virtual void SetConstant(const std::string& constant) { constant_ = constant; }
    void GetAsXML(XmlWriter& writer) override;
    ISearchFilter* GetCopy() override;

private:
    std::int32_t containmentMode_ = 0;
    std::int32_t containmentComparison_ = 0;
    std::int32_t pathKind_ = 0;
    std::string path_;
    std::string constant_;
};

// A property compared with another property or a constant.
class CPairFilter : public ISearchFilter {
public:
    CPairFilter() = default;
    CPairFilter(const CPairFilter&) = delete;
    CPairFilter& operator=(const CPairFilter&) = delete;
    // 0 IsEqualTo, 1 IsNotEqualTo, 2 IsGreaterThan, 3 IsGreaterThanOrEqualTo,
    // 4 IsLessThanOrEqualTo, 5 IsLessThan.
    void SetFilterCondition(std::int32_t condition) { condition_ = condition; }
    // Keep a copy of the path.
    void SetFirstOperand(IPropertyPath& path);
    void SetSecondOperand(IPropertyPath& path);
    void GetAsXML(XmlWriter& writer) override;
    ISearchFilter* GetCopy() override;

private:
    std::int32_t condition_ = 0;
    std::unique_ptr<IPropertyPath> first_;
    std::unique_ptr<IPropertyPath> second_;
};

// An Or or an And of other filters.
class CMultiFilter : public ISearchFilter {
public:
    CMultiFilter() = default;
    CMultiFilter(const CMultiFilter&) = delete;
    CMultiFilter& operator=(const CMultiFilter&) = delete;
    void AddFilter(ISearchFilter& filter) { filters_.push_back(filter.GetCopy()); }
    void ClearFilters() { filters_.Clear(); }
    // 0 none (the filters side by side), 1 Or, 2 And.
    void SetFilterType(std::int32_t type) { filterType_ = type; }
    bool IsEmpty() const { return filters_.empty(); }
    void GetAsXML(XmlWriter& writer) override;
    ISearchFilter* GetCopy() override;

private:
    CAutoFreeList<ISearchFilter*> filters_;
    std::int32_t filterType_ = 0;
};
