/*
 * Writes the property paths that requests use to name a field, an extended property or a constant.
 * Each class turns its stored texts into one element in GetAsXML and can duplicate itself through
 * GetCopy. The two name tables turn the numeric sets and types of an extended property into the
 * words of the XML.
 */
#include "tessaro/adaptors/exchange/property_path.h"

#include "tessaro/adaptors/exchange/xml_writer.h"

#include <iterator>

const char* DistinguishedPropertySetName(std::int32_t set) {
    // The position in the table is the enum value, so the order must follow
    // DistinguishedPropertySet: 0 gives "Meeting", 8 gives "Task".
    static const char* const names[] = {"Meeting",         "Appointment",       "Common",
                                        "PublicStrings",   "Address",           "InternetHeaders",
                                        "CalendarAssistant", "UnifiedMessaging", "Task"};
    if (set < 0 || set >= static_cast<std::int32_t>(std::size(names)))
        return "";
    return names[set];
}

const char* PropertyTypeName(std::int32_t type) {
    // Follows the order of PropertyType, so 25 gives "String". The array has a fixed size: a
    // missing name at the end would compile and leave a null pointer, which PropertyTypeFromName
    // would then turn into a string.
    static const char* const names[PropertyTypeCount] = {
        "ApplicationTime", "ApplicationTimeArray", "Binary",     "BinaryArray",  "Boolean",     "CLSID",
        "CLSIDArray",      "Currency",             "CurrencyArray", "Double",    "DoubleArray", "Error",
        "Float",           "FloatArray",           "Integer",    "IntegerArray", "Long",        "LongArray",
        "Null",            "Object",               "ObjectArray", "Short",       "ShortArray",  "SystemTime",
        "SystemTimeArray", "String",               "StringArray"};
    if (type < 0 || type >= PropertyTypeCount)
        return "";
    return names[type];
}

void CFieldURI::GetAsXML(XmlWriter& writer) {
    writer.OpenTag("FieldURI", "t", false);
    writer.AddAttribute("FieldURI", fieldName_);
    writer.CloseTag();
}

IPropertyPath* CFieldURI::GetCopy() {
    return new CFieldURI(fieldName_);
}

void CFiledConstant::GetAsXML(XmlWriter& writer) {
    writer.OpenTag("Constant", "t", false);
    writer.AddAttribute("Value", constant_);
    writer.CloseTag();
}

IPropertyPath* CFiledConstant::GetCopy() {
    return new CFiledConstant(constant_);
}

// This and SetPropertySetId are alternatives: the later call decides which one is written, while
// the other value stays stored but unused.
void CExtendedFieldURI::SetDistinguishedPropertySetId(std::int32_t set) {
    distinguishedPropertySet_ = set;
    useDistinguished_ = true;
}

void CExtendedFieldURI::SetPropertySetId(std::string id) {
    propertySetId_ = std::move(id);
    useDistinguished_ = false;
}

// Name and id exclude each other in the same way, through useName_.
void CExtendedFieldURI::SetPropertyName(std::string name) {
    propertyName_ = std::move(name);
    useName_ = true;
}

void CExtendedFieldURI::SetPropertyId(std::string id) {
    propertyId_ = std::move(id);
    useName_ = false;
}

void CExtendedFieldURI::GetAsXML(XmlWriter& writer) {
    writer.OpenTag("ExtendedFieldURI", "t", false);
    if (useDistinguished_)
        writer.AddAttribute("DistinguishedPropertySetId", DistinguishedPropertySetName(distinguishedPropertySet_));
    else if (!propertySetId_.empty())
        writer.AddAttribute("PropertySetId", propertySetId_);
    if (!propertyTag_.empty())
        writer.AddAttribute("PropertyTag", propertyTag_);
    // An empty name does not block the id: if SetPropertyName came last with "", a stored id is
    // still written. The tag above is independent of this choice.
    if (useName_ && !propertyName_.empty())
        writer.AddAttribute("PropertyName", propertyName_);
    else if (!propertyId_.empty())
        writer.AddAttribute("PropertyId", propertyId_);
    writer.AddAttribute("PropertyType", PropertyTypeName(propertyType_));
    writer.CloseTag();
}

// Copies member by member, so a new field has to be added here too or copies lose it silently.
IPropertyPath* CExtendedFieldURI::GetCopy() {
    auto* copy = new CExtendedFieldURI;
    copy->distinguishedPropertySet_ = distinguishedPropertySet_;
    copy->propertySetId_ = propertySetId_;
    copy->useDistinguished_ = useDistinguished_;
    copy->propertyTag_ = propertyTag_;
    copy->propertyName_ = propertyName_;
    copy->propertyId_ = propertyId_;
    copy->useName_ = useName_;
    copy->propertyType_ = propertyType_;
    return copy;
}
