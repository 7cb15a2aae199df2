/*
 * Gives the different ways of naming a property one interface, so that code building a request can
 * hold, write and copy a path without knowing its kind. Paths are filled through setters or a
 * constructor and then written through GetAsXML. The enums supply the numbers an extended path
 * stores, and the two name functions translate them when it is written.
 */
#pragma once

// Property paths of restrictions and shapes; each writes one empty element
// with the types prefix "t".

#include "tessaro/adaptors/exchange/web_action.h"

#include <cstdint>
#include <string>

class XmlWriter;

// GetCopy lets an owner duplicate a path held by base pointer. It returns a raw pointer, so the
// receiver has to delete it or put it in a smart pointer.
class IPropertyPath : public IWebAction {
public:
    virtual void GetAsXML(XmlWriter& writer) = 0;
    // A new path owned by the caller.
    virtual IPropertyPath* GetCopy() = 0;
};

class CFieldURI : public IPropertyPath {
public:
    CFieldURI() = default;
    explicit CFieldURI(std::string fieldName) : fieldName_(std::move(fieldName)) {}
    void SetFieldName(std::string fieldName) { fieldName_ = std::move(fieldName); }
    const std::string& GetFieldName() const { return fieldName_; }
    void GetAsXML(XmlWriter& writer) override;
    IPropertyPath* GetCopy() override;

private:
    std::string fieldName_;
};

// Holds a literal value rather than a property, but shares the interface so that it can be used
// wherever a path is accepted, such as the other side of a comparison.
class CFiledConstant : public IPropertyPath {
public:
    CFiledConstant() = default;
    explicit CFiledConstant(std::string constant) : constant_(std::move(constant)) {}
    void SetConstant(std::string constant) { constant_ = std::move(constant); }
    const std::string& GetConstant() const { return constant_; }
    void GetAsXML(XmlWriter& writer) override;
    IPropertyPath* GetCopy() override;

private:
    std::string constant_;
};

// The values are indexes into the table of DistinguishedPropertySetName; a new set needs its name
// at the same place there.
enum DistinguishedPropertySet : std::int32_t {
    PropertySetMeeting = 0,
    PropertySetAppointment = 1,
    PropertySetCommon = 2,
    PropertySetPublicStrings = 3,
    PropertySetAddress = 4,
    PropertySetInternetHeaders = 5,
    PropertySetCalendarAssistant = 6,
    PropertySetUnifiedMessaging = 7,
    PropertySetTask = 8,
};

// The property types in the order of their values 0-26.
enum PropertyType : std::int32_t {
    PropertyTypeApplicationTime = 0,
    PropertyTypeApplicationTimeArray,
    PropertyTypeBinary,
    PropertyTypeBinaryArray,
    PropertyTypeBoolean,
    PropertyTypeCLSID,
    PropertyTypeCLSIDArray,
    PropertyTypeCurrency,
    PropertyTypeCurrencyArray,
    PropertyTypeDouble,
    PropertyTypeDoubleArray,
    PropertyTypeError,
    PropertyTypeFloat,
    PropertyTypeFloatArray,
    PropertyTypeInteger,
    PropertyTypeIntegerArray,
    PropertyTypeLong,
    PropertyTypeLongArray,
    PropertyTypeNull,
    PropertyTypeObject,
    PropertyTypeObjectArray,
    PropertyTypeShort,
    PropertyTypeShortArray,
    PropertyTypeSystemTime,
    PropertyTypeSystemTimeArray,
    PropertyTypeString,
    PropertyTypeStringArray,
};
// Must stay one above the last enumerator, now 26. It sizes the name table and the hash table of
// PropertyTypeFromName and bounds the range checks.
inline constexpr int PropertyTypeCount = 27;

// "" outside the tables.
const char* DistinguishedPropertySetName(std::int32_t set);
const char* PropertyTypeName(std::int32_t type);

// Describes a property by set, tag, name or id, plus its type. Set and name each come in two
// forms, and the setter called last picks the form that is written.
class CExtendedFieldURI : public IPropertyPath {
public:
    void SetDistinguishedPropertySetId(std::int32_t set);
    void SetPropertySetId(std::string id);
    void SetPropertyTag(std::string tag) { propertyTag_ = std::move(tag); }
    void SetPropertyName(std::string name);
    void SetPropertyId(std::string id);
    // Accepts a number without checking it; one outside 0 to 26 is written with the type name "".
    void SetPropertyType(std::int32_t type) { propertyType_ = type; }
    void GetAsXML(XmlWriter& writer) override;
    IPropertyPath* GetCopy() override;

private:
    std::int32_t distinguishedPropertySet_ = 0;
    std::string propertySetId_;
    // A separate flag is needed because 0 is a real set, Meeting, and so cannot mean "none
    // chosen". While it is false and propertySetId_ is empty, no set is written.
    bool useDistinguished_ = false;
    std::string propertyTag_;
    std::string propertyName_;
    std::string propertyId_;
    bool useName_ = false;
    // Until a type is set, the element says "Null".
    std::int32_t propertyType_ = PropertyTypeNull;
};
