/*
 * Converts mailbox property values between a tagged C++ variant and the C structures of MAPI, and
 * evaluates MAPI restrictions over them. On the way out, Answer finds a property, settles the type
 * to give and converts it, and ToPropValue then lays it out in memory chained to one parent block,
 * so that a single free releases a whole row. On the way in, FromPropValue copies a caller's value
 * into the variant. Restrictions use that path for their constants and share one three-way
 * comparison. A property that cannot be given travels as a PT_ERROR tag with the code as its data,
 * and consumers test for that tag.
 */
#include "platform/mapi/property_values.h"

#include "platform/mapi/mapi_functions.h"
#include "platform/mapi/mapi_tags.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <cstring>

namespace platform::mapi {

namespace {

// Gives null when the variant holds another alternative, so callers probe shapes in turn without
// exceptions. The pointer aims into the caller's variant and lives only as long as that value
// stays unchanged.
template <typename T>
const T* As(const PropertyData& data) {
    return std::get_if<T>(&data);
}

// Reads text from any of the three single-valued shapes that can carry it. Narrow strings and raw
// bytes are both taken as Windows-1252. It looks at the held shape and never at the tag, so
// callers for whom the tag matters must check that themselves.
std::optional<std::u16string> WideOf(const PropertyData& data) {
    if (auto* wide = As<std::u16string>(data))
        return *wide;
    if (auto* narrow = As<std::string>(data))
        return Windows1252ToUtf16(*narrow);
    if (auto* bytes = As<EntryIdBytes>(data))
        return Windows1252ToUtf16(std::string(bytes->begin(), bytes->end()));
    return std::nullopt;
}

// The narrow twin of WideOf. Narrow text and bytes pass through unchanged, and only a wide string
// goes through the Windows-1252 conversion.
std::optional<std::string> NarrowOf(const PropertyData& data) {
    if (auto* narrow = As<std::string>(data))
        return *narrow;
    if (auto* wide = As<std::u16string>(data))
        return Utf16ToWindows1252(*wide);
    if (auto* bytes = As<EntryIdBytes>(data))
        return std::string(bytes->begin(), bytes->end());
    return std::nullopt;
}

// Widens the integral shapes to one type so that comparisons and casts need a single path. A bool
// counts as 1 or 0. Times are held as LONGLONG too, so they also pass here, while doubles and text
// give nullopt.
std::optional<LONGLONG> IntegerOf(const PropertyData& data) {
    if (auto* value = As<LONG>(data))
        return *value;
    if (auto* value = As<bool>(data))
        return *value ? 1 : 0;
    if (auto* value = As<LONGLONG>(data))
        return *value;
    return std::nullopt;
}

// Wraps each string in a temporary variant so that the single-value converters can serve arrays
// too. An empty array converts to an empty array, and nullopt means the data is no string array at
// all. Items reach the callback only as a narrow or wide string, which is why the callers' value()
// on WideOf or NarrowOf cannot throw.
template <typename Out, typename Convert>
std::optional<std::vector<Out>> ConvertEach(const PropertyData& data, Convert convert) {
    std::vector<Out> out;
    if (auto* wide = As<std::vector<std::u16string>>(data)) {
        for (const auto& item : *wide)
            out.push_back(convert(PropertyData(item)));
        return out;
    }
    if (auto* narrow = As<std::vector<std::string>>(data)) {
        for (const auto& item : *narrow)
            out.push_back(convert(PropertyData(item)));
        return out;
    }
    return std::nullopt;
}

// The HTML body's bytes are in the message's internet code page: a store
// answers its wide form from them, and its bytes from a wide form, in that
// code page when it knows it.
std::optional<PropertyData> HtmlInItsCodePage(const PropertyBag& bag, const Property& stored,
                                              ULONG wanted) {
    // Compares ids and not whole tags, since the body may be stored under a string or a binary
    // type. Every nullopt from here on means "no special case", and Answer then falls back to the
    // general conversion.
    if (PROP_ID(stored.tag) != PROP_ID(PR_HTML))
        return std::nullopt;
    const Property* codePage = FindProperty(bag, PROP_ID(PR_INTERNET_CPID));
    const LONG* number = codePage ? As<LONG>(codePage->data) : nullptr;
    // A code page that is absent, not held as LONG, zero or unknown leaves the body to the
    // Windows-1252 rules.
    if (!number || *number == 0 || !IsKnownCodePage(static_cast<unsigned>(*number)))
        return std::nullopt;
    const auto page = static_cast<unsigned>(*number);
    // The code page matters here because the same bytes read differently: with 65001 the bytes C3
    // A9 become the one character U+00E9, while Windows-1252 would make two characters of them.
    if (wanted == PT_UNICODE) {
        std::string bytes;
        if (auto* narrow = As<std::string>(stored.data))
            bytes = *narrow;
        else if (auto* binary = As<EntryIdBytes>(stored.data))
            bytes.assign(binary->begin(), binary->end());
        else
            return std::nullopt;
        std::u16string text;
        if (!CodePageToUtf16(bytes, page, text))
            return std::nullopt;
        return text;
    }
    // Only wide text needs encoding. A body already held as bytes or narrow text gives nullopt
    // here, and Convert then hands those bytes over unchanged.
    const auto* wide = As<std::u16string>(stored.data);
    if (!wide || (wanted != PT_STRING8 && wanted != PT_BINARY))
        return std::nullopt;
    std::string bytes;
    if (!Utf16ToCodePage(*wide, page, bytes))
        return std::nullopt;
    if (wanted == PT_STRING8)
        return bytes;
    return EntryIdBytes(bytes.begin(), bytes.end());
}

} // namespace

bool IsString(ULONG type) {
    return type == PT_STRING8 || type == PT_UNICODE;
}

// Gives the stored value in the wanted type, or nullopt with the reason in error. The error is
// written before the outcome is known, so it holds a failure code even after a success and may be
// read only when the result is empty.
std::optional<PropertyData> Convert(const Property& stored, ULONG wantedType, bool unicodeAllowed,
                                    SCODE& error) {
    error = MAPI_E_NOT_FOUND;
    const ULONG storedType = PROP_TYPE(stored.tag);
    // This test comes before the equal-type shortcut, so a caller without Unicode is refused even
    // when the value is stored wide.
    if ((wantedType == PT_UNICODE || wantedType == PT_MV_UNICODE) && !unicodeAllowed) {
        error = MAPI_E_BAD_CHARWIDTH;
        return std::nullopt;
    }
    // Equal types need no conversion, whatever the type, so types the switch does not list can
    // still be answered this way.
    if (wantedType == storedType)
        return stored.data;
    error = MAPI_E_INVALID_TYPE;
    switch (wantedType) {
    // A value held in another shape than its tag's answers no conversion.
    case PT_UNICODE:
        // The tag check matters because a PT_CLSID value is also held as bytes: WideOf would read
        // it as text, and only the stored type tells it from PT_BINARY.
        if (auto wide = WideOf(stored.data); wide && (IsString(storedType) || storedType == PT_BINARY))
            return *wide;
        return std::nullopt;
    case PT_STRING8:
    case PT_BINARY:
        // Narrow text and binary differ only in their container here, so the bytes are copied as
        // they are. Wide text becomes Windows-1252 first.
        if (auto narrow = NarrowOf(stored.data); narrow && (IsString(storedType) || storedType == PT_BINARY)) {
            if (wantedType == PT_STRING8)
                return *narrow;
            return EntryIdBytes(narrow->begin(), narrow->end());
        }
        return std::nullopt;
    case PT_MV_UNICODE:
        if (auto converted = ConvertEach<std::u16string>(
                stored.data, [](const PropertyData& item) { return WideOf(item).value(); }))
            return *converted;
        return std::nullopt;
    case PT_MV_STRING8:
        if (auto converted = ConvertEach<std::string>(
                stored.data, [](const PropertyData& item) { return NarrowOf(item).value(); }))
            return *converted;
        return std::nullopt;
    case PT_LONG:
    case PT_I2:
        // PT_I8 and PT_SYSTIME also yield an integer from IntegerOf, but their tags are not
        // accepted, so a 64-bit value is not cut down to a LONG.
        if (auto value = IntegerOf(stored.data);
            value && (storedType == PT_LONG || storedType == PT_I2 || storedType == PT_BOOLEAN))
            return static_cast<LONG>(*value);
        return std::nullopt;
    case PT_BOOLEAN:
        // PT_BOOLEAN is missing from the accepted types because a stored boolean has already
        // returned through the equal-type shortcut.
        if (auto value = IntegerOf(stored.data); value && (storedType == PT_LONG || storedType == PT_I2))
            return *value != 0;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Answers one requested tag against the bag and never fails outright: the result keeps the
// requested id, and its type is either the one delivered or PT_ERROR with the code as a LONG. The
// lookup goes by id alone, so the stored type may differ from the requested one.
Property Answer(const PropertyBag& bag, ULONG tag, bool unicodeAllowed, bool wide) {
    const Property* stored = FindProperty(bag, PROP_ID(tag));
    if (!stored)
        return {CHANGE_PROP_TYPE(tag, PT_ERROR), LONG(MAPI_E_NOT_FOUND)};
    ULONG wanted = PROP_TYPE(tag);
    // PT_UNSPECIFIED takes the stored type, except that strings follow the caller's width. A
    // property stored as PT_UNICODE is answered as PT_STRING8 when either wide or unicodeAllowed
    // is false, so such a request does not end in MAPI_E_BAD_CHARWIDTH.
    if (wanted == PT_UNSPECIFIED) {
        wanted = PROP_TYPE(stored->tag);
        const bool wantWide = wide && unicodeAllowed;
        if (IsString(wanted))
            wanted = wantWide ? PT_UNICODE : PT_STRING8;
        else if (wanted == PT_MV_STRING8 || wanted == PT_MV_UNICODE)
            wanted = wantWide ? PT_MV_UNICODE : PT_MV_STRING8;
    }
    // The guard keeps the HTML path from giving wide text to a caller without Unicode. Skipping it
    // lets Convert report the width error.
    if (wanted != PT_UNICODE || unicodeAllowed)
        if (auto html = HtmlInItsCodePage(bag, *stored, wanted))
            return {CHANGE_PROP_TYPE(tag, wanted), std::move(*html)};
    SCODE error = MAPI_E_NOT_FOUND;
    auto converted = Convert(*stored, wanted, unicodeAllowed, error);
    if (!converted)
        return {CHANGE_PROP_TYPE(tag, PT_ERROR), LONG(error)};
    return {CHANGE_PROP_TYPE(tag, wanted), std::move(*converted)};
}

// Copies a MAPI value into the variant, so the result does not depend on the caller's memory
// afterwards. Null strings and null arrays become empty values. On false the tag has already been
// written but the data is left as it was, so the output must not be used.
bool FromPropValue(const SPropValue& value, Property& out) {
    out.tag = value.ulPropTag;
    const _PV& v = value.Value;
    switch (PROP_TYPE(value.ulPropTag)) {
    // Several MAPI types share one held shape: PT_I2 widens to LONG, PT_R4 to double, and times
    // and currency to LONGLONG. The tag is then the only record of the original type, and
    // ToPropValue relies on it to narrow back.
    case PT_I2:
        out.data = LONG(v.i);
        return true;
    case PT_LONG:
    case PT_ERROR:
        out.data = v.l;
        return true;
    case PT_BOOLEAN:
        out.data = v.b != 0;
        return true;
    case PT_R4:
        out.data = double(v.flt);
        return true;
    case PT_DOUBLE:
    case PT_APPTIME:
        out.data = v.dbl;
        return true;
    case PT_I8:
    case PT_CURRENCY:
        out.data = LONGLONG(v.li.QuadPart);
        return true;
    case PT_SYSTIME:
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. A high part of 1 and a low part of 2 give 4294967298.
        out.data = LONGLONG((ULONGLONG(v.ft.dwHighDateTime) << 32) | v.ft.dwLowDateTime);
        return true;
    case PT_STRING8:
        out.data = std::string(v.lpszA ? v.lpszA : "");
        return true;
    case PT_UNICODE:
        out.data = std::u16string(v.lpszW ? v.lpszW : u"");
        return true;
    case PT_BINARY:
        // A null pointer forces the length to 0 even if cb says otherwise, so the range stays
        // empty.
        out.data = EntryIdBytes(v.bin.lpb, v.bin.lpb + (v.bin.lpb ? v.bin.cb : 0));
        return true;
    case PT_CLSID:
        if (!v.lpguid)
            return false;
        out.data = EntryIdBytes(reinterpret_cast<const BYTE*>(v.lpguid),
                                reinterpret_cast<const BYTE*>(v.lpguid) + sizeof(GUID));
        return true;
    case PT_MV_LONG:
        out.data = std::vector<LONG>(v.MVl.lpl, v.MVl.lpl + (v.MVl.lpl ? v.MVl.cValues : 0));
        return true;
    case PT_MV_DOUBLE:
        out.data =
            std::vector<double>(v.MVdbl.lpdbl, v.MVdbl.lpdbl + (v.MVdbl.lpdbl ? v.MVdbl.cValues : 0));
        return true;
    case PT_MV_SYSTIME: {
        std::vector<LONGLONG> times;
        // The pointer is tested in the loop condition, so a null array with a nonzero count gives
        // an empty vector.
        for (ULONG i = 0; v.MVft.lpft && i < v.MVft.cValues; ++i)
            times.push_back(LONGLONG((ULONGLONG(v.MVft.lpft[i].dwHighDateTime) << 32) |
                                     v.MVft.lpft[i].dwLowDateTime));
        out.data = times;
        return true;
    }
    case PT_MV_I8: {
        std::vector<LONGLONG> values;
        for (ULONG i = 0; v.MVli.lpli && i < v.MVli.cValues; ++i)
            values.push_back(v.MVli.lpli[i].QuadPart);
        out.data = values;
        return true;
    }
    case PT_MV_STRING8: {
        std::vector<std::string> texts;
        for (ULONG i = 0; v.MVszA.lppszA && i < v.MVszA.cValues; ++i)
            texts.emplace_back(v.MVszA.lppszA[i] ? v.MVszA.lppszA[i] : "");
        out.data = texts;
        return true;
    }
    case PT_MV_UNICODE: {
        std::vector<std::u16string> texts;
        for (ULONG i = 0; v.MVszW.lppszW && i < v.MVszW.cValues; ++i)
            texts.emplace_back(v.MVszW.lppszW[i] ? v.MVszW.lppszW[i] : u"");
        out.data = texts;
        return true;
    }
    case PT_MV_BINARY: {
        std::vector<EntryIdBytes> values;
        for (ULONG i = 0; v.MVbin.lpbin && i < v.MVbin.cValues; ++i) {
            const SBinary& item = v.MVbin.lpbin[i];
            values.emplace_back(item.lpb, item.lpb + (item.lpb ? item.cb : 0));
        }
        out.data = values;
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Memory from MAPIAllocateMore belongs to parent and goes when parent is freed, so nothing here is
// freed on its own. A zero count succeeds with a null pointer, which suits callers that then copy
// or loop over no elements.
template <typename T>
HRESULT AllocateArray(size_t count, void* parent, T** out) {
    *out = nullptr;
    if (count == 0)
        return S_OK;
    void* block = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(sizeof(T) * count), parent, &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    *out = static_cast<T*>(block);
    return S_OK;
}

// The extra byte takes the terminator that c_str() guarantees. An empty string still gets a block
// of one byte, so readers receive a valid empty string and not null.
HRESULT CopyNarrow(const std::string& text, void* parent, LPSTR* out) {
    void* block = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), parent, &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *out = static_cast<LPSTR>(block);
    return S_OK;
}

HRESULT CopyWide(const std::u16string& text, void* parent, LPWSTR* out) {
    void* block = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)), parent,
                                &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *out = static_cast<LPWSTR>(block);
    return S_OK;
}

// The length is set and the pointer cleared before allocating, so a failure leaves no stale
// pointer behind. The copy is skipped for empty input because data() may then be null.
HRESULT CopyBinary(const EntryIdBytes& bytes, void* parent, SBinary& out) {
    out.cb = static_cast<ULONG>(bytes.size());
    out.lpb = nullptr;
    void* block = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(bytes.size()), parent, &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    out.lpb = static_cast<LPBYTE>(block);
    return S_OK;
}

// The inverse of the joining in FromPropValue: 4294967298 splits into a low part of 2 and a high
// part of 1. The unsigned cast keeps the shift from spreading a sign bit.
FILETIME ToFileTime(LONGLONG ticks) {
    return {static_cast<DWORD>(ULONGLONG(ticks) & 0xFFFFFFFFu),
            static_cast<DWORD>(ULONGLONG(ticks) >> 32)};
}

} // namespace

// Fills out from the variant, hanging strings and arrays on parent, which must be a block from
// MAPIAllocateBuffer. Only a failed allocation gives an error result. Pieces already allocated
// then stay with parent, and the caller must free it.
HRESULT ToPropValue(const Property& property, SPropValue& out, void* parent) {
    out = {};
    out.ulPropTag = property.tag;
    _PV& v = out.Value;
    const PropertyData& data = property.data;
    switch (PROP_TYPE(property.tag)) {
    // For these scalar types, data whose shape does not fit the tag is written as zero and
    // reported as success.
    case PT_I2:
        v.i = static_cast<short>(IntegerOf(data).value_or(0));
        return S_OK;
    case PT_LONG:
    case PT_ERROR:
        v.l = static_cast<LONG>(IntegerOf(data).value_or(0));
        return S_OK;
    case PT_BOOLEAN:
        v.b = IntegerOf(data).value_or(0) != 0 ? 1 : 0;
        return S_OK;
    case PT_R4:
        v.flt = static_cast<float>(As<double>(data) ? *As<double>(data) : 0.0);
        return S_OK;
    case PT_DOUBLE:
    case PT_APPTIME:
        v.dbl = As<double>(data) ? *As<double>(data) : 0.0;
        return S_OK;
    case PT_I8:
    case PT_CURRENCY:
        v.li.QuadPart = IntegerOf(data).value_or(0);
        return S_OK;
    case PT_SYSTIME:
        v.ft = ToFileTime(IntegerOf(data).value_or(0));
        return S_OK;
    case PT_STRING8:
        return CopyNarrow(NarrowOf(data).value_or(std::string()), parent, &v.lpszA);
    case PT_UNICODE:
        return CopyWide(WideOf(data).value_or(std::u16string()), parent, &v.lpszW);
    case PT_BINARY: {
        auto* bytes = As<EntryIdBytes>(data);
        if (bytes)
            return CopyBinary(*bytes, parent, v.bin);
        std::string narrow = NarrowOf(data).value_or(std::string());
        return CopyBinary(EntryIdBytes(narrow.begin(), narrow.end()), parent, v.bin);
    }
    case PT_CLSID: {
        auto* bytes = As<EntryIdBytes>(data);
        void* block = nullptr;
        if (FAILED(MAPIAllocateMore(sizeof(GUID), parent, &block)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        if (bytes && bytes->size() == sizeof(GUID))
            std::memcpy(block, bytes->data(), sizeof(GUID));
        v.lpguid = static_cast<LPGUID>(block);
        return S_OK;
    }
    case PT_MV_LONG: {
        auto* values = As<std::vector<LONG>>(data);
        // The structure was cleared at the start, so returning here leaves a count of 0 and a null
        // array.
        if (!values)
            return S_OK;
        v.MVl.cValues = static_cast<ULONG>(values->size());
        if (HRESULT result = AllocateArray(values->size(), parent, &v.MVl.lpl); FAILED(result))
            return result;
        std::copy(values->begin(), values->end(), v.MVl.lpl);
        return S_OK;
    }
    case PT_MV_DOUBLE: {
        auto* values = As<std::vector<double>>(data);
        if (!values)
            return S_OK;
        v.MVdbl.cValues = static_cast<ULONG>(values->size());
        if (HRESULT result = AllocateArray(values->size(), parent, &v.MVdbl.lpdbl); FAILED(result))
            return result;
        std::copy(values->begin(), values->end(), v.MVdbl.lpdbl);
        return S_OK;
    }
    case PT_MV_SYSTIME:
    case PT_MV_I8: {
        auto* values = As<std::vector<LONGLONG>>(data);
        if (!values)
            return S_OK;
        // Both types hold a vector of LONGLONG, so the tag alone decides whether each element is
        // split into a FILETIME or stored whole.
        if (PROP_TYPE(property.tag) == PT_MV_SYSTIME) {
            v.MVft.cValues = static_cast<ULONG>(values->size());
            if (HRESULT result = AllocateArray(values->size(), parent, &v.MVft.lpft); FAILED(result))
                return result;
            for (size_t i = 0; i < values->size(); ++i)
                v.MVft.lpft[i] = ToFileTime((*values)[i]);
            return S_OK;
        }
        v.MVli.cValues = static_cast<ULONG>(values->size());
        if (HRESULT result = AllocateArray(values->size(), parent, &v.MVli.lpli); FAILED(result))
            return result;
        for (size_t i = 0; i < values->size(); ++i)
            v.MVli.lpli[i].QuadPart = (*values)[i];
        return S_OK;
    }
    case PT_MV_STRING8: {
        std::vector<std::string> texts;
        // The held strings may be of the other width than the tag says, so they are converted and
        // not dropped. Data that is no string array leaves texts empty.
        if (auto converted = ConvertEach<std::string>(
                data, [](const PropertyData& item) { return NarrowOf(item).value(); }))
            texts = *converted;
        v.MVszA.cValues = static_cast<ULONG>(texts.size());
        if (HRESULT result = AllocateArray(texts.size(), parent, &v.MVszA.lppszA); FAILED(result))
            return result;
        // Each string is its own block, chained to parent and not to the pointer array, because
        // MAPIAllocateMore must link to a block that came from MAPIAllocateBuffer.
        for (size_t i = 0; i < texts.size(); ++i)
            if (HRESULT result = CopyNarrow(texts[i], parent, &v.MVszA.lppszA[i]); FAILED(result))
                return result;
        return S_OK;
    }
    case PT_MV_UNICODE: {
        std::vector<std::u16string> texts;
        if (auto converted = ConvertEach<std::u16string>(
                data, [](const PropertyData& item) { return WideOf(item).value(); }))
            texts = *converted;
        v.MVszW.cValues = static_cast<ULONG>(texts.size());
        if (HRESULT result = AllocateArray(texts.size(), parent, &v.MVszW.lppszW); FAILED(result))
            return result;
        for (size_t i = 0; i < texts.size(); ++i)
            if (HRESULT result = CopyWide(texts[i], parent, &v.MVszW.lppszW[i]); FAILED(result))
                return result;
        return S_OK;
    }
    case PT_MV_BINARY: {
        auto* values = As<std::vector<EntryIdBytes>>(data);
        if (!values)
            return S_OK;
        v.MVbin.cValues = static_cast<ULONG>(values->size());
        if (HRESULT result = AllocateArray(values->size(), parent, &v.MVbin.lpbin); FAILED(result))
            return result;
        for (size_t i = 0; i < values->size(); ++i)
            if (HRESULT result = CopyBinary((*values)[i], parent, v.MVbin.lpbin[i]); FAILED(result))
                return result;
        return S_OK;
    }
    // An unsupported type turns into a PT_ERROR entry with S_OK, so one such property does not
    // make AllocatePropValues discard the whole row.
    default:
        out.ulPropTag = CHANGE_PROP_TYPE(property.tag, PT_ERROR);
        v.err = MAPI_E_INVALID_TYPE;
        return S_OK;
    }
}

// Builds a contiguous array that the caller releases with one MAPIFreeBuffer. The output stays
// null unless every property was written.
HRESULT AllocatePropValues(const std::vector<Property>& properties, LPSPropValue* values) {
    *values = nullptr;
    void* block = nullptr;
    // Room for at least one entry is requested, so an empty list still asks for a block of nonzero
    // size.
    if (FAILED(MAPIAllocateBuffer(
            static_cast<ULONG>(sizeof(SPropValue) * std::max<size_t>(properties.size(), 1)),
            &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* array = static_cast<LPSPropValue>(block);
    for (size_t i = 0; i < properties.size(); ++i) {
        // The array block is itself the parent of all nested data, so freeing it on failure also
        // releases what earlier properties allocated.
        if (HRESULT result = ToPropValue(properties[i], array[i], block); FAILED(result)) {
            MAPIFreeBuffer(block);
            return result;
        }
    }
    *values = array;
    return S_OK;
}

// An empty list still produces an array, with cValues 0, unlike AllocateProblems, which answers an
// empty list with null.
HRESULT AllocateTagArray(const std::vector<ULONG>& tags, LPSPropTagArray* array) {
    *array = nullptr;
    void* block = nullptr;
    if (FAILED(MAPIAllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(tags.size())), &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* result = static_cast<LPSPropTagArray>(block);
    result->cValues = static_cast<ULONG>(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        result->aulPropTag[i] = tags[i];
    *array = result;
    return S_OK;
}

// Copies the bytes into a block the caller must free. On a failed allocation the id is null but
// size keeps its old value, so callers should go by the result code.
HRESULT AllocateBytes(const EntryIdBytes& bytes, ULONG* size, LPENTRYID* entryId) {
    if (!size || !entryId)
        return MAPI_E_INVALID_PARAMETER;
    *entryId = nullptr;
    void* block = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(bytes.size()), &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    *size = static_cast<ULONG>(bytes.size());
    *entryId = static_cast<LPENTRYID>(block);
    return S_OK;
}

// Success with a null array means there were no problems, so callers must test the pointer before
// reading cProblem.
HRESULT AllocateProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* array) {
    *array = nullptr;
    if (problems.empty())
        return S_OK;
    void* block = nullptr;
    // Measuring from the offset of aProblem counts the header and exactly the needed entries,
    // whatever number of elements the structure itself declares.
    const ULONG size =
        static_cast<ULONG>(offsetof(SPropProblemArray, aProblem) + sizeof(SPropProblem) * problems.size());
    if (FAILED(MAPIAllocateBuffer(size, &block)))
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* result = static_cast<LPSPropProblemArray>(block);
    result->cProblem = static_cast<ULONG>(problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
        result->aProblem[i] = problems[i];
    *array = result;
    return S_OK;
}

// The size in bytes that RES_SIZE compares. Single strings include their terminator, so a wide
// "abc" counts (3 + 1) * 2 = 8, while binary counts its bytes alone. Scalars count the size of the
// type held and not of the tag's type, so a PT_I2 held as LONG counts as a LONG.
ULONG StoredSize(const Property& property) {
    return std::visit(
        [](const auto& value) -> ULONG {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, std::string>)
                return static_cast<ULONG>(value.size() + 1);
            else if constexpr (std::is_same_v<T, std::u16string>)
                return static_cast<ULONG>((value.size() + 1) * 2);
            else if constexpr (std::is_same_v<T, EntryIdBytes>)
                return static_cast<ULONG>(value.size());
            else if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                               std::is_same_v<T, std::vector<std::u16string>> ||
                               std::is_same_v<T, std::vector<EntryIdBytes>>) {
                // Each item adds 4 bytes to its content and no terminator: the narrow strings "ab"
                // and "c" give (2 + 4) + (1 + 4) = 11.
                ULONG total = 0;
                for (const auto& item : value)
                    total += static_cast<ULONG>(item.size() * sizeof(item[0]) + 4);
                return total;
            } else if constexpr (std::is_same_v<T, std::vector<LONG>> ||
                                 std::is_same_v<T, std::vector<double>> ||
                                 std::is_same_v<T, std::vector<LONGLONG>>)
                return static_cast<ULONG>(value.size() * sizeof(value[0]));
            else
                return static_cast<ULONG>(sizeof(T));
        },
        property.data);
}

// Lowers case one unit at a time, so the length never changes. Upper and lower case lie 32 apart
// in both ranges. 0xD7 is left out because it is the multiplication sign, and adding 32 would turn
// it into the division sign.
std::u16string FoldCase(std::u16string_view text) {
    std::u16string folded(text);
    for (auto& unit : folded) {
        // ASCII and Latin-1 letters; enough for the names the fixtures hold.
        if ((unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7))
            unit = static_cast<char16_t>(unit + 32);
    }
    return folded;
}

// Three-way order giving -1, 0 or 1. A null pointer or a PT_ERROR tag counts as missing; missing
// values come before present ones and equal each other. Pairs that fit none of the shapes below,
// arrays among them, give 0.
int CompareValues(const Property* a, const Property* b) {
    const bool aMissing = !a || PROP_TYPE(a->tag) == PT_ERROR;
    const bool bMissing = !b || PROP_TYPE(b->tag) == PT_ERROR;
    if (aMissing || bMissing)
        return int(bMissing) - int(aMissing) == 0 ? 0 : (aMissing ? -1 : 1);
    // The type of the first value decides on text comparison, which ignores case. Without that
    // test, two binary values would be compared as folded text too, since WideOf also accepts
    // bytes.
    if (auto aText = WideOf(a->data), bText = WideOf(b->data);
        aText && bText && IsString(PROP_TYPE(a->tag))) {
        const auto x = FoldCase(*aText);
        const auto y = FoldCase(*bText);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    if (auto x = IntegerOf(a->data), y = IntegerOf(b->data); x && y)
        return *x < *y ? -1 : (*x == *y ? 0 : 1);
    if (auto* x = As<double>(a->data); x && As<double>(b->data)) {
        const double y = *As<double>(b->data);
        return *x < y ? -1 : (*x == y ? 0 : 1);
    }
    // Bytes are ordered lexicographically as unsigned values, and a value that is a prefix of
    // another comes first.
    if (auto* x = As<EntryIdBytes>(a->data); x && As<EntryIdBytes>(b->data)) {
        const auto& y = *As<EntryIdBytes>(b->data);
        return *x < y ? -1 : (*x == y ? 0 : 1);
    }
    return 0;
}

namespace {

// Turns a three-way result into the answer for one operator. An operator not listed matches
// nothing.
bool Relate(int comparison, ULONG relop) {
    switch (relop) {
    case RELOP_LT:
        return comparison < 0;
    case RELOP_LE:
        return comparison <= 0;
    case RELOP_GT:
        return comparison > 0;
    case RELOP_GE:
        return comparison >= 0;
    case RELOP_EQ:
        return comparison == 0;
    case RELOP_NE:
        return comparison != 0;
    default:
        return false;
    }
}

// Compares both sides as wide text, so their widths may differ. Unlike CompareValues, it respects
// case unless FL_IGNORECASE is set. A side that cannot be read as text makes the match fail.
bool ContentMatches(const Property& value, const SPropValue& wanted, ULONG fuzzy) {
    Property pattern;
    if (!FromPropValue(wanted, pattern))
        return false;
    auto haystack = WideOf(value.data);
    auto needle = WideOf(pattern.data);
    if (!haystack || !needle)
        return false;
    std::u16string text = *haystack;
    std::u16string part = *needle;
    if (fuzzy & FL_IGNORECASE) {
        text = FoldCase(text);
        part = FoldCase(part);
    }
    // The low 16 bits choose the kind of match and the flags lie above them. A kind not listed
    // means the full text must be equal.
    switch (fuzzy & 0xFFFF) {
    case FL_SUBSTRING:
        return text.find(part) != std::u16string::npos;
    // compare() cuts the range to the text's length, so a text shorter than the prefix simply
    // differs: "Re" does not match the prefix "Re:". An empty prefix matches everything.
    case FL_PREFIX:
        return text.compare(0, part.size(), part) == 0;
    default:
        return text == part;
    }
}

} // namespace

// Walks the restriction tree recursively, fetching values through lookup, which reports an absent
// property with a PT_ERROR tag. A leaf that reads a value is false when the value is absent, even
// for RELOP_NE. "Not equal to 5" therefore fails on a row without the property, while RES_NOT
// around "equal to 5" succeeds there.
bool Matches(const SRestriction& restriction, const RowLookup& lookup) {
    switch (restriction.rt) {
    // Stops at the first failing child. With no children the result is true, while an empty RES_OR
    // gives false.
    case RES_AND:
        for (ULONG i = 0; i < restriction.res.resAnd.cRes; ++i)
            if (!Matches(restriction.res.resAnd.lpRes[i], lookup))
                return false;
        return true;
    case RES_OR:
        for (ULONG i = 0; i < restriction.res.resOr.cRes; ++i)
            if (Matches(restriction.res.resOr.lpRes[i], lookup))
                return true;
        return false;
    case RES_NOT:
        return restriction.res.resNot.lpRes && !Matches(*restriction.res.resNot.lpRes, lookup);
    case RES_EXIST:
        // The type in the restriction's tag is replaced by PT_UNSPECIFIED, so it plays no part in
        // the question whether the property exists.
        return PROP_TYPE(lookup(CHANGE_PROP_TYPE(restriction.res.resExist.ulPropTag, PT_UNSPECIFIED)).tag) !=
               PT_ERROR;
    case RES_BITMASK: {
        Property value = lookup(restriction.res.resBitMask.ulPropTag);
        if (PROP_TYPE(value.tag) == PT_ERROR)
            return false;
        // A present value that is not integral counts as having no bits set. A value of 6 with
        // mask 1 gives 0, so BMR_NEZ fails and the opposite test holds.
        const LONGLONG bits = IntegerOf(value.data).value_or(0);
        const bool any = (bits & restriction.res.resBitMask.ulMask) != 0;
        return restriction.res.resBitMask.relBMR == BMR_NEZ ? any : !any;
    }
    case RES_PROPERTY: {
        const auto& property = restriction.res.resProperty;
        if (!property.lpProp)
            return false;
        // The restriction carries two tags: this one selects the row's property, and the one
        // inside lpProp only types the constant. For text the row value's type governs, as it is
        // passed first to CompareValues.
        Property value = lookup(property.ulPropTag);
        if (PROP_TYPE(value.tag) == PT_ERROR)
            return false;
        Property wanted;
        if (!FromPropValue(*property.lpProp, wanted))
            return false;
        return Relate(CompareValues(&value, &wanted), property.relop);
    }
    case RES_CONTENT: {
        const auto& content = restriction.res.resContent;
        if (!content.lpProp)
            return false;
        Property value = lookup(content.ulPropTag);
        if (PROP_TYPE(value.tag) == PT_ERROR)
            return false;
        return ContentMatches(value, *content.lpProp, content.ulFuzzyLevel);
    }
    case RES_SIZE: {
        Property value = lookup(restriction.res.resSize.ulPropTag);
        if (PROP_TYPE(value.tag) == PT_ERROR)
            return false;
        // Both sizes are widened to signed 64 bits and compared, not subtracted, so large unsigned
        // sizes cannot wrap round.
        const LONGLONG size = StoredSize(value);
        const LONGLONG wanted = restriction.res.resSize.cb;
        return Relate(size < wanted ? -1 : (size == wanted ? 0 : 1), restriction.res.resSize.relop);
    }
    case RES_COMPAREPROPS: {
        Property first = lookup(restriction.res.resCompareProps.ulPropTag1);
        Property second = lookup(restriction.res.resCompareProps.ulPropTag2);
        // Both properties must be present, so two absent ones do not count as equal here although
        // CompareValues would rank them so.
        if (PROP_TYPE(first.tag) == PT_ERROR || PROP_TYPE(second.tag) == PT_ERROR)
            return false;
        return Relate(CompareValues(&first, &second), restriction.res.resCompareProps.relop);
    }
    default:
        return false;
    }
}

} // namespace platform::mapi
