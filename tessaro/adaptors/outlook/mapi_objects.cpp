/*
 * Looks up single values in MAPI property arrays and table rows and turns them into program types.
 * A reader is normally given the result of FindValue directly, so a missing property arrives as
 * null and yields empty text, false or the caller's fallback. The readers check the type part of
 * the tag before touching the value union, since it says which union member is valid.
 */
#include "tessaro/adaptors/outlook/mapi_objects.h"

#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/toolbox/conversions.h"

namespace tvnDB {

const SPropValue* FindValue(const SPropValue* values, ULONG count, ULONG tag) {
    if (values == nullptr)
        return nullptr;
    for (ULONG i = 0; i < count; ++i) {
        if (values[i].ulPropTag == tag)
            return &values[i];
    }
    return nullptr;
}

const SPropValue* FindValue(const SRow& row, ULONG tag) {
    return FindValue(row.lpProps, row.cValues, tag);
}

std::u16string IdTextOf(const SPropValue* value) {
    std::u16string text;
    if (value == nullptr || PROP_TYPE(value->ulPropTag) != PT_BINARY)
        return text;
    CSBinary::GetStaticEntryID(text, &value->Value.bin);
    return text;
}

std::u16string TextOf(const SPropValue* value) {
    std::u16string text;
    if (value == nullptr)
        return text;
    if (PROP_TYPE(value->ulPropTag) == PT_UNICODE && value->Value.lpszW != nullptr)
        return std::u16string(value->Value.lpszW);
    if (PROP_TYPE(value->ulPropTag) == PT_STRING8 && value->Value.lpszA != nullptr)
        MultiByteToWString(value->Value.lpszA, text, 0);
    return text;
}

// A wide value that is present decides the result even if its text is empty; the narrow column is
// looked at only when the wide one is absent.
std::u16string TextOf(const SRow& row, ULONG wideTag, ULONG narrowTag) {
    if (const SPropValue* wide = FindValue(row, wideTag))
        return TextOf(wide);
    return TextOf(FindValue(row, narrowTag));
}

LONG LongOf(const SPropValue* value, LONG fallback) {
    if (value == nullptr || PROP_TYPE(value->ulPropTag) != PT_LONG)
        return fallback;
    return value->Value.l;
}

bool BoolOf(const SPropValue* value) {
    if (value == nullptr || PROP_TYPE(value->ulPropTag) != PT_BOOLEAN)
        return false;
    return value->Value.b != 0;
}

} // namespace tvnDB
