// The single-property operations every mapping of the Outlook source uses.

#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/outlook_html_body.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <cstring>
#include <optional>

namespace tvnDB {

// Reads and writes single properties of messages in a MAPI store, with the text, id and code page
// conversions this needs. An operation opens its message by id or borrows it from a caller's
// message place, so a run of calls can share one open message. Body texts are read through
// streams, other stored values through HrGetOneProp. A write ends in SaveChanges, as MAPI
// otherwise keeps the change only in the open object. Text writes first find out whether the store
// is Unicode, and the mapping remembers the last answer.
IMessage* OpenMessageOf(CMAPIDBv2Mapping& source, const std::u16string& id, ULONG flags) {
    IUnknown* object = source.GET_OBJECT_BY_ID(id, flags);
    if (object == nullptr)
        return nullptr;
    auto* message = dynamic_cast<IMessage*>(object);
    if (message == nullptr)
        object->Release();
    return message;
}

// Works as OpenMessageOf does, but accepts any object that offers IMAPIProp. The result carries
// the reference obtained from GET_OBJECT_BY_ID, so the caller must release it.
IMAPIProp* OpenPropertiesOf(CMAPIDBv2Mapping& source, const std::u16string& id, ULONG flags) {
    IUnknown* object = source.GET_OBJECT_BY_ID(id, flags);
    if (object == nullptr)
        return nullptr;
    auto* prop = dynamic_cast<IMAPIProp*>(object);
    // The object exists but has the wrong interface. Its reference is dropped here because the
    // caller only sees null and could not release it.
    if (prop == nullptr)
        object->Release();
    return prop;
}

PlacedMessage::PlacedMessage(CMAPIDBv2Mapping& source, const std::u16string& id, IMessage** place,
                             ULONG flags) {
    // A filled place wins: the id and flags are then ignored, and the message keeps the access it
    // was opened with. owned_ stays false, so the destructor leaves the reference to the place's
    // owner.
    if (place != nullptr && *place != nullptr) {
        message_ = *place;
        return;
    }
    message_ = OpenMessageOf(source, id, flags);
    owned_ = message_ != nullptr;
    // Two holders need two references: the one from opening belongs to this object, and AddRef
    // adds one for the place. After the destructor releases the first, the place still holds a
    // live message, which its owner must release.
    if (owned_ && place != nullptr) {
        *place = message_;
        message_->AddRef();
    }
}

PlacedMessage::~PlacedMessage() {
    if (owned_)
        message_->Release();
}

// Removes the entries in place and keeps the order of the rest. The vector may end up empty, so a
// caller has to allow for having nothing left to write.
void DropUnresolved(std::vector<SPropValue>& values, const std::u16string& operation) {
    std::erase_if(values, [&](const SPropValue& value) {
        if (!IsUnresolvedTag(value.ulPropTag))
            return false;
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::%s Unresolved named property skipped",
                   operation);
        return true;
    });
}

// A null text gives an empty string, so values taken straight from a property need no check
// beforehand.
std::u16string FromAnsi(const char* text) {
    std::u16string wide;
    MultiByteToWString(text == nullptr ? "" : text, wide, 0);
    return wide;
}

std::string ToAnsi(const std::u16string& text) {
    std::string narrow;
    WStringToString(text, narrow, 0);
    return narrow;
}

std::u16string BinaryToIdText(ULONG count, const BYTE* bytes) {
    std::u16string text;
    CSBinary::GetStaticEntryID(text, bytes, count);
    return text;
}

// The bytes are copied into the vector because the CSBinary that holds them ends with this
// function.
std::vector<BYTE> IdTextToBinary(const std::u16string& text) {
    const CSBinary binary(text);
    return std::vector<BYTE>(binary.Bytes(), binary.Bytes() + binary.Count());
}

// The Unicode column is tried first. An empty Unicode text counts as missing, so the 8-bit column
// still gets its chance.
std::u16string TextOfEitherForm(const SRow& row, ULONG id) {
    std::u16string wide = TextOf(FindValue(row, PROP_TAG(PT_UNICODE, id)));
    if (!wide.empty())
        return wide;
    return TextOf(FindValue(row, PROP_TAG(PT_STRING8, id)));
}

namespace {

// These tags are read as streams, since a long body may be too large for HrGetOneProp to return.
// The match covers type and id together: the binary PR_HTML tag shares the id 0x1013 but does not
// match.
bool IsBodyTag(ULONG tag) {
    return tag == PR_BODY_W || tag == PR_BODY_A || tag == PROP_TAG(PT_UNICODE, 0x1013) ||
           tag == PROP_TAG(PT_STRING8, 0x1013);
}

// A null entry becomes an empty string instead of being skipped, so the result has as many entries
// as the array and the positions stay the same.
std::vector<std::u16string> WideValues(const SWStringArray& array) {
    std::vector<std::u16string> values;
    for (ULONG i = 0; i < array.cValues; ++i)
        values.emplace_back(array.lppszW[i] == nullptr ? u"" : array.lppszW[i]);
    return values;
}

std::vector<std::u16string> NarrowValues(const SStringArray& array) {
    std::vector<std::u16string> values;
    for (ULONG i = 0; i < array.cValues; ++i)
        values.push_back(FromAnsi(array.lppszA[i]));
    return values;
}

// The text of one value by its type; `known` is false for types without text.
std::u16string TextOfValue(const SPropValue& value, ULONG type, bool& known) {
    // Set on entry and cleared only in the default branch, so an empty result with known still
    // true means an empty text and not an unsupported type.
    known = true;
    switch (type) {
    case PT_BINARY:
        return BinaryToIdText(value.Value.bin.cb, value.Value.bin.lpb);
    case PT_STRING8:
        return FromAnsi(value.Value.lpszA);
    case PT_UNICODE:
        return value.Value.lpszW == nullptr ? u"" : value.Value.lpszW;
    case PT_MV_STRING8:
        return outlook::JoinMultiValuedText(NarrowValues(value.Value.MVszA), false);
    case PT_MV_UNICODE:
        return outlook::JoinMultiValuedText(WideValues(value.Value.MVszW), true);
    default:
        known = false;
        return {};
    }
}

// The whole stream: the read goes on until the stream ends, whatever the
// size of one read. Nothing when the property does not open.
std::optional<std::string> ReadStreamBytes(IMessage* message, ULONG tag) {
    MapiObject<IStream> stream;
    if (FAILED(message->OpenProperty(tag, &IID_IStream, 0, 0,
                                     reinterpret_cast<IUnknown**>(stream.put()))) ||
        !stream) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::GET_MAIL_PROPERTY OpenProperty Failed");
        return std::nullopt;
    }
    // Read in pieces until the stream ends: its size is not asked first.
    constexpr ULONG chunk = 65535;
    std::string bytes;
    std::vector<char> buffer(chunk);
    // A read shorter than the chunk is not taken as the end; only a read of zero bytes is. A
    // stream of 100000 bytes may arrive as 65535, then 34465, then 0.
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer.data(), chunk, &read)) || read == 0)
            break;
        bytes.append(buffer.data(), read);
    }
    return bytes;
}

// The 8-bit HTML body is in the message's internet code page when it names
// one (its bytes are then those of PR_HTML), else in the ANSI code page.
std::u16string ReadHtmlBody(IMessage* message) {
    // The one code page value picks both the property to read and the way its bytes are decoded,
    // so the two uses must stay together. A stream that does not open gives an empty text.
    const unsigned codePage = InternetCodePageOf(message);
    const auto bytes =
        ReadStreamBytes(message, codePage == 0 ? PROP_TAG(PT_STRING8, 0x1013) : PR_HTML);
    return bytes ? outlook::HtmlBodyText(*bytes, codePage) : u"";
}

std::u16string ReadBodyStream(IMessage* message, ULONG tag) {
    if (tag == PROP_TAG(PT_STRING8, 0x1013))
        return ReadHtmlBody(message);
    const auto bytes = ReadStreamBytes(message, tag);
    if (!bytes)
        return {};
    if (PROP_TYPE(tag) == PT_UNICODE) {
        // Two bytes make one UTF-16 unit, and an odd last byte is dropped: 5 bytes give 2 units,
        // and 4 bytes are copied. The copy avoids reading the byte buffer through a pointer of
        // another type.
        std::u16string text(bytes->size() / 2, u'\0');
        std::memcpy(text.data(), bytes->data(), text.size() * 2);
        // The text ends at the first null unit, if there is one. Without one, find returns npos
        // and substr keeps everything.
        return text.substr(0, text.find(u'\0'));
    }
    return FromAnsi(bytes->c_str());
}

// Clears a property by removing it, and saves only if the removal returned exactly S_OK. The
// caller gets the first result that is not S_OK, or that of SaveChanges.
int DeleteAndSave(IMessage* message, ULONG tag) {
    SizedSPropTagArray(1, tags) = {1, {tag}};
    const HRESULT result = message->DeleteProps(reinterpret_cast<SPropTagArray*>(&tags), nullptr);
    if (result != S_OK) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SET_MAIL_PROPERTY error %x", result);
        return result;
    }
    // KEEP_OPEN_READWRITE leaves the message usable after the save, which matters when it sits in
    // a message place that later calls share.
    return message->SaveChanges(KEEP_OPEN_READWRITE);
}

} // namespace

unsigned InternetCodePageOf(IMessage* message) {
    SPropValue* raw = nullptr;
    if (FAILED(HrGetOneProp(message, PR_INTERNET_CPID, &raw)) || raw == nullptr)
        return 0;
    MapiAllocation<SPropValue> value(raw);
    // The type is checked before the union is read, so a value of another type counts as no code
    // page. A stored PT_LONG of 65001 returns 65001.
    return PROP_TYPE(raw->ulPropTag) == PT_LONG ? static_cast<unsigned>(raw->Value.l) : 0;
}

// An empty result can mean no message, no property, an unsupported type or a text that is really
// empty; the trace tells some of these apart. Binary values come back as id text.
std::u16string CMAPIDBv2Mapping::GET_MAIL_PROPERTY(const std::u16string& id, ULONG tag,
                                                   IMessage** place) {
    try {
        PlacedMessage message(*this, id, place, MAPI_BEST_ACCESS);
        if (message.get() == nullptr) {
            TraceWrite(kMappingTraceError, u"CMAPIDBv2::GET_MAIL_PROPERTY Unknown object ERROR! %s",
                       id);
            return {};
        }
        if (IsBodyTag(tag))
            return ReadBodyStream(message.get(), tag);
        SPropValue* raw = nullptr;
        if (FAILED(HrGetOneProp(message.get(), tag, &raw)) || raw == nullptr)
            return {};
        // HrGetOneProp allocates the value, and this owner frees it on each way out. The text is a
        // copy, so it outlives the buffer.
        MapiAllocation<SPropValue> value(raw);
        bool known = true;
        // The type comes from the requested tag, not from the returned value, so the caller must
        // name a concrete type.
        std::u16string text = TextOfValue(*raw, PROP_TYPE(tag), known);
        if (!known)
            TraceWrite(kMappingTraceError, u"CMAPIDBv2::GET_MAIL_PROPERTY Unknown type [0x%0.8x]!",
                       tag);
        return text;
    } catch (...) {
        TraceWrite(kMappingTraceError,
                   u"CMAPIDBv2::GET_MAIL_PROPERTY MAPI_FUNCTION ERROR CATCH ()");
    }
    return {};
}

// Numbers come back as the result, except doubles, which go through `value` with a result of 0. A
// missing property gives 0xFFFFFFFF, while a message that does not open gives 0.
ULONG CMAPIDBv2Mapping::GET_MAIL_PROPERTY_TAG(const std::u16string& id, ULONG tag, IMessage** place,
                                              double* value) {
    ULONG result = 0;
    try {
        PlacedMessage message(*this, id, place, MAPI_BEST_ACCESS);
        if (message.get() == nullptr) {
            TraceWrite(kMappingTraceError, u"CMAPIDBv2::GET_MAIL_PROPERTY_TAG Get Object error!");
            return 0;
        }
        SPropValue* raw = nullptr;
        if (FAILED(HrGetOneProp(message.get(), tag, &raw)) || raw == nullptr)
            return 0xFFFFFFFF;
        MapiAllocation<SPropValue> property(raw);
        switch (PROP_TYPE(tag)) {
        case PT_BOOLEAN:
            // A boolean fills only 16 bits of the value union, so the default branch, which reads
            // 32, would pick up bits that are not part of it.
            result = static_cast<unsigned short>(property->Value.b);
            break;
        case PT_DOUBLE:
            if (value != nullptr)
                *value = property->Value.dbl;
            result = 0;
            break;
        default:
            result = property->Value.ul;
        }
    } catch (...) {
        TraceWrite(kMappingTraceError,
                   u"CMAPIDBv2::GET_MAIL_PROPERTY_TAG MAPI_FUNCTION ERROR CATCH ()");
    }
    return result;
}

// Answers 0 when the message or the property is missing, which matches SET_MAIL_PROPERTY, where a
// time of 0 removes the property. The tag must be of a time type, because the value is read as a
// FILETIME unchecked.
std::int64_t CMAPIDBv2Mapping::GET_MAIL_PROPERTY_TIME(const std::u16string& id, ULONG tag,
                                                      IMessage** place) {
    PlacedMessage message(*this, id, place, MAPI_BEST_ACCESS);
    if (message.get() == nullptr) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::GET_MAIL_PROPERTY_TIME Unknown object ERROR!");
        return 0;
    }
    SPropValue* raw = nullptr;
    if (FAILED(HrGetOneProp(message.get(), tag, &raw)) || raw == nullptr) {
        TraceWrite(kMappingTraceError,
                   u"CMAPIDBv2::GET_MAIL_PROPERTY_TIME Unknown pProp on HrGetOneProp !");
        return 0;
    }
    MapiAllocation<SPropValue> property(raw);
    // Times before 1970 stay what they are.
    return outlook::StoreTimeToSeconds(property->Value.ft);
}

// `kind` decides how `value` is read: for kSetValue it is the number itself, for the other kinds
// the address of a variable of the matching C++ type. A wrong pairing compiles but reads foreign
// memory. The result is 0 after a successful save, and also when an unresolved tag, an unopened
// message or an unknown kind leaves nothing written.
int CMAPIDBv2Mapping::SET_MAIL_PROPERTY(const std::u16string& id, ULONG tag, std::uintptr_t value,
                                        int kind, IMessage** place) {
    if (IsUnresolvedTag(tag)) {
        TraceWrite(kMappingTraceError,
                   u"CMAPIDBv2::SET_MAIL_PROPERTY Unresolved named property skipped");
        return 0;
    }
    PlacedMessage message(*this, id, place, MAPI_MODIFY);
    if (message.get() == nullptr) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SET_MAIL_PROPERTY Unknown object ERROR! %s",
                   id);
        return 0;
    }
    SPropValue property{};
    property.ulPropTag = tag;
    // The property only points at its text, so these copies must live until HrSetOneProp has run.
    // Declared inside a case block, they would be gone by then.
    std::string narrow;
    std::u16string wide;
    HRESULT result = S_OK;
    switch (kind) {
    case kSetLong:
        property.Value.l = *reinterpret_cast<const LONG*>(value);
        break;
    case kSetString8:
        narrow = *reinterpret_cast<const std::string*>(value);
        property.Value.lpszA = narrow.data();
        break;
    case kSetUnicode:
        wide = *reinterpret_cast<const std::u16string*>(value);
        property.Value.lpszW = wide.data();
        break;
    case kSetValue:
        property.Value.ul = static_cast<ULONG>(value);
        break;
    case kSetTime: {
        const std::int64_t seconds = *reinterpret_cast<const std::int64_t*>(value);
        // An unset time is a cleared date: the property goes.
        if (seconds == 0)
            return DeleteAndSave(message.get(), tag);
        property.Value.ft = outlook::SecondsToStoreTime(seconds);
        break;
    }
    case kSetDouble:
        property.Value.dbl = *reinterpret_cast<const double*>(value);
        break;
    // Stream kinds put nothing into the property; their text is written after the switch.
    case kSetStream8:
    case kSetStreamUnicode:
        break;
    case kSetBoolean:
        // Reads a single byte and turns any nonzero value into 1, so 255 is stored as 1.
        property.Value.b = *reinterpret_cast<const unsigned char*>(value) != 0 ? 1 : 0;
        break;
    case kSetInt64:
        property.Value.li.QuadPart = *reinterpret_cast<const std::int64_t*>(value);
        break;
    default:
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SET_MAIL_PROPERTY switch (param) default");
        return 0;
    }
    if (kind == kSetStream8 || kind == kSetStreamUnicode) {
        // The stream lives only in this block, so it is released before the message is saved
        // below.
        MapiObject<IStream> stream;
        result = message.get()->OpenProperty(tag, &IID_IStream, kMappingStreamWrite,
                                             MAPI_CREATE | MAPI_MODIFY,
                                             reinterpret_cast<IUnknown**>(stream.put()));
        if (FAILED(result) || !stream) {
            TraceWrite(kMappingTraceError, u"CMAPIDBv2::SET_MAIL_PROPERTY OpenProperty Failed");
            return result;
        }
        ULONG written = 0;
        if (kind == kSetStream8) {
            const auto& text = *reinterpret_cast<const std::string*>(value);
            result = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
        } else {
            const auto& text = *reinterpret_cast<const std::u16string*>(value);
            // Write counts bytes, not characters, and no terminator is added: a text of 5 units
            // writes 10 bytes.
            result = stream->Write(text.data(), static_cast<ULONG>(text.size() * 2), &written);
        }
        // The stream is committed before SaveChanges so that the message has the new content when
        // it is saved.
        if (SUCCEEDED(result))
            result = stream->Commit(0);
    } else {
        result = HrSetOneProp(message.get(), &property);
    }
    // Anything but S_OK stops here, warnings included, and the message is not saved.
    if (result != S_OK) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SET_MAIL_PROPERTY error %x", result);
        return result;
    }
    return message.get()->SaveChanges(KEEP_OPEN_READWRITE);
}

// Opens a message of its own instead of using a place, and releases it at the end. The flags go to
// SetReadFlag unchanged, and an id without a message gives 0.
int CMAPIDBv2Mapping::SET_MAIL_READ(const std::u16string& id, ULONG flags) {
    MapiObject<IMessage> message(OpenMessageOf(*this, id, MAPI_MODIFY));
    if (!message)
        return 0;
    const HRESULT readResult = message->SetReadFlag(flags);
    const HRESULT saveResult = message->SaveChanges(KEEP_OPEN_READWRITE);
    return readResult + saveResult;
}

// Searches values that were already fetched and makes no call to the store. A missing property
// gives an empty text without a trace, an unsupported type one with a trace.
std::u16string CMAPIDBv2Mapping::FindOneProp(ULONG tag, const SPropValue* properties, ULONG count) {
    const SPropValue* property = FindValue(properties, count, tag);
    if (property == nullptr)
        return {};
    // Only texts are answered here; binary values go through
    // GET_MAIL_PROPERTY.
    bool known = PROP_TYPE(tag) != PT_BINARY;
    // A binary tag skips the conversion, which would otherwise return id text, and falls into the
    // unknown type trace.
    std::u16string text = known ? TextOfValue(*property, PROP_TYPE(tag), known) : u"";
    if (!known)
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::FindOneProp Unknown type!");
    return text;
}

// Remembers one id and its answer, so repeated calls for the same item open it once, while
// alternating between two ids opens an object each time.
bool CMAPIDBv2Mapping::UnicodeOf(const std::u16string& id) {
    if (id == widthId_)
        return widthUnicode_;
    MapiObject<IUnknown> object(GET_OBJECT_BY_ID(id, MAPI_BEST_ACCESS));
    auto* prop = dynamic_cast<IMAPIProp*>(object.get());
    // A failed open is answered as not Unicode but not remembered, so the next call for this id
    // tries again.
    if (prop == nullptr)
        return false;
    widthId_ = id;
    widthUnicode_ = IsUnicodeStore(prop);
    return widthUnicode_;
}

ULONG CMAPIDBv2Mapping::StringType(const std::u16string& id) {
    return UnicodeOf(id) ? PT_UNICODE : PT_STRING8;
}

// Keeps the property id and replaces only the type: 0x0037001E becomes 0x0037001F when the store
// is Unicode.
ULONG CMAPIDBv2Mapping::StringTag(const std::u16string& id, ULONG tag) {
    return PROP_TAG(StringType(id), PROP_ID(tag));
}

ULONG CMAPIDBv2Mapping::NamedTag(const std::u16string& id, ULONG set, LONG number, ULONG type) {
    ULONG tag = 0;
    // A failed lookup gives a tag with id 0, the form IsUnresolvedTag recognises. For PT_UNICODE
    // that is 0x0000001F, which SET_MAIL_PROPERTY skips without writing.
    if (TranslateID(id, set, number, tag, type) != 0)
        return PROP_TAG(type, 0);
    return tag;
}

// Only the id of `tag` counts, as its type is replaced by the one that suits the store. Tag type,
// string class and kind must change together, because SET_MAIL_PROPERTY casts the address by kind
// alone.
int CMAPIDBv2Mapping::SetText(const std::u16string& id, ULONG tag, const std::u16string& text,
                              IMessage** place) {
    if (UnicodeOf(id))
        return SET_MAIL_PROPERTY(id, PROP_TAG(PT_UNICODE, PROP_ID(tag)),
                                 reinterpret_cast<std::uintptr_t>(&text), kSetUnicode, place);
    // The address of this local may be passed on because SET_MAIL_PROPERTY copies the string
    // before it returns.
    const std::string narrow = ToAnsi(text);
    return SET_MAIL_PROPERTY(id, PROP_TAG(PT_STRING8, PROP_ID(tag)),
                             reinterpret_cast<std::uintptr_t>(&narrow), kSetString8, place);
}

} // namespace tvnDB
