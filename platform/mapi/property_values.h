#pragma once

// Property values between the caller's SPropValue shapes and the stored
// form: conversion between types of one property, allocation of answers in
// chained buffers, sizes, ordering for sorted tables and restrictions.

#include "platform/mapi/profile_state.h"

#include <functional>

namespace platform::mapi {

// The value converted to the asked type (strings between widths, binary and
// 8-bit text of the same bytes, integers and booleans). nullopt with the
// error code when it cannot be given.
std::optional<PropertyData> Convert(const Property& stored, ULONG wantedType, bool unicodeAllowed,
                                    SCODE& error);

// The property with the asked tag, or an error entry (PT_ERROR in the low
// word) when the bag lacks it or cannot give it in that type. A
// PT_UNSPECIFIED tag answers the stored type (strings per `wide`).
Property Answer(const PropertyBag& bag, ULONG tag, bool unicodeAllowed, bool wide);

// Reads a caller's value; false for a type the stand-in does not keep.
bool FromPropValue(const SPropValue& value, Property& out);

// Fills `out`, allocating contents on `parent` (MAPIAllocateMore).
HRESULT ToPropValue(const Property& property, SPropValue& out, void* parent);
// One allocated array of values (free with MAPIFreeBuffer).
HRESULT AllocatePropValues(const std::vector<Property>& properties, LPSPropValue* values);
HRESULT AllocateTagArray(const std::vector<ULONG>& tags, LPSPropTagArray* array);
HRESULT AllocateBytes(const EntryIdBytes& bytes, ULONG* size, LPENTRYID* entryId);
HRESULT AllocateProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* array);

bool IsString(ULONG type);
ULONG StoredSize(const Property& property);

// Table ordering: missing values first, strings without regard to case.
int CompareValues(const Property* a, const Property* b);

// A restriction over one row; `lookup` answers a tag as Answer does.
using RowLookup = std::function<Property(ULONG tag)>;
bool Matches(const SRestriction& restriction, const RowLookup& lookup);

std::u16string FoldCase(std::u16string_view text);

} // namespace platform::mapi
