/*
 * Writes search filters as XML elements under the prefix t. A CMultiFilter calls GetAsXML on its
 * children, so filters nest to form a tree, while CContainFilter and CPairFilter write single
 * comparisons. Numeric settings become element or attribute names through tables whose lookups
 * give null for values without a name, and the writers then leave that part out. GetCopy returns a
 * new object that the caller has to own.
 */
#include "tessaro/adaptors/exchange/search_filter.h"

#include "tessaro/adaptors/exchange/xml_writer.h"

#include <iterator>

namespace {

// The mode is the index: 2 gives "Substring". Negative values and those from 5 up give null.
const char* ContainmentModeName(std::int32_t mode) {
    static const char* const names[] = {"FullString", "Prefixed", "Substring", "PrefixOnWords",
                                        "ExactPhrase"};
    return mode >= 0 && mode < static_cast<std::int32_t>(std::size(names)) ? names[mode] : nullptr;
}

const char* ContainmentComparisonName(std::int32_t comparison) {
    // Slot 0 is null on purpose of the numbering, which starts at 1 with "Exact"; 0 thus acts like
    // a value out of range.
    static const char* const names[] = {nullptr,
                                        "Exact",
                                        "IgnoreCase",
                                        "IgnoreNonSpacingCharacters",
                                        "Loose",
                                        "IgnoreCaseAndNonSpacingCharacters",
                                        "LooseAndIgnoreCase",
                                        "LooseAndIgnoreNonSpace",
                                        "LooseAndIgnoreCaseAndIgnoreNonSpace"};
    return comparison >= 0 && comparison < static_cast<std::int32_t>(std::size(names))
               ? names[comparison]
               : nullptr;
}

const char* ConditionName(std::int32_t condition) {
    // The order is not symmetrical: 2 is the strict "greater" and 3 its "or equal" form, but 4 is
    // "less or equal" and 5 the strict "less".
    static const char* const names[] = {"IsEqualTo",           "IsNotEqualTo",
                                        "IsGreaterThan",       "IsGreaterThanOrEqualTo",
                                        "IsLessThanOrEqualTo", "IsLessThan"};
    return condition >= 0 && condition < static_cast<std::int32_t>(std::size(names))
               ? names[condition]
               : nullptr;
}

void EmptyElement(XmlWriter& writer, const char* name, const char* attribute,
                  const std::string& value) {
    writer.OpenTag(name, "t", false);
    writer.AddAttribute(attribute, value);
    writer.CloseTag();
}

} // namespace

void CContainFilter::GetAsXML(XmlWriter& writer) {
    // Attributes must be added right after the tag is opened, before any child element is written.
    writer.OpenTag("Contains", "t", false);
    if (const char* mode = ContainmentModeName(containmentMode_))
        writer.AddAttribute("ContainmentMode", mode);
    if (const char* comparison = ContainmentComparisonName(containmentComparison_))
        writer.AddAttribute("ContainmentComparison", comparison);
    // Extended and indexed paths are never asked for here.
    if (pathKind_ == 0)
        EmptyElement(writer, "FieldURI", "FieldURI", path_);
    // The constant follows the field, which keeps the order of field first, value second.
    EmptyElement(writer, "Constant", "Value", constant_);
    writer.CloseTag();
}

ISearchFilter* CContainFilter::GetCopy() { return new CContainFilter(*this); }

// Stores its own copy, so the caller's path may change or go away afterwards.
void CPairFilter::SetFirstOperand(IPropertyPath& path) { first_.reset(path.GetCopy()); }

void CPairFilter::SetSecondOperand(IPropertyPath& path) { second_.reset(path.GetCopy()); }

void CPairFilter::GetAsXML(XmlWriter& writer) {
    const char* condition = ConditionName(condition_);
    // Without a known condition no outer element is opened, and the same test at the end keeps
    // opening and closing tags balanced.
    if (condition != nullptr)
        writer.OpenTag(condition, "t", false);
    if (first_)
        first_->GetAsXML(writer);
    // The second operand gets this wrapper whether it is a field or a constant; the first is
    // written directly under the condition.
    writer.OpenTag("FieldURIOrConstant", "t", false);
    if (second_)
        second_->GetAsXML(writer);
    writer.CloseTag();
    if (condition != nullptr)
        writer.CloseTag();
}

// Copies the operands through their own GetCopy, so neither filter shares a path with the other.
ISearchFilter* CPairFilter::GetCopy() {
    auto* copy = new CPairFilter;
    copy->condition_ = condition_;
    if (first_)
        copy->first_.reset(first_->GetCopy());
    if (second_)
        copy->second_.reset(second_->GetCopy());
    return copy;
}

void CMultiFilter::GetAsXML(XmlWriter& writer) {
    // Only two or more filters are joined, with 1 for Or and 2 for And. A single filter is written
    // bare, as there is nothing to join.
    const char* wrapper = nullptr;
    if (filters_.size() > 1 && filterType_ == 1)
        wrapper = "Or";
    else if (filters_.size() > 1 && filterType_ == 2)
        wrapper = "And";
    if (wrapper != nullptr)
        writer.OpenTag(wrapper, "t", false);
    for (ISearchFilter* filter : filters_)
        filter->GetAsXML(writer);
    if (wrapper != nullptr)
        writer.CloseTag();
}

ISearchFilter* CMultiFilter::GetCopy() {
    auto* copy = new CMultiFilter;
    copy->filterType_ = filterType_;
    // filters_ holds plain pointers, so copying the container alone would leave both filters
    // pointing at the same children.
    for (ISearchFilter* filter : filters_)
        copy->filters_.push_back(filter->GetCopy());
    return copy;
}
