#pragma once

// Conversions between MAPI binary values and the text that the trace log and
// the MAPI sources use, and the names of MAPI result codes.

#include "platform/mapi/mapi_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tvnDB {

// Upper-case hexadecimal, two digits per byte; empty for zero bytes.
std::string MapiBinaryToHex(ULONG count, const BYTE* bytes);

// The bytes of a binary property value; empty for any other value.
std::string MapiBinaryPropToHex(const SPropValue* value);

// Fills an entry-id property from hexadecimal text, two digits a byte from
// the start, into the buffer the caller allocated (at least half the text's
// length). A pair that does not start with a hexadecimal digit gives 0xFF; a
// final single digit is dropped. Nothing happens to a null property.
void HexToMapiEntryIdProp(std::string hex, SPropValue* property);

// The symbolic name of a MAPI or COM result, "code inconnu" for any other.
std::string MapiErrorToText(std::int32_t code);

// Whether a text is an entry id in its text form: not empty, an even number
// of characters, every one a hexadecimal digit. Ids come from the other side
// of a synchronisation, so they are checked before any byte is built of them.
bool IsEntryIdText(std::u16string_view text);
bool IsEntryIdText(std::string_view text);

} // namespace tvnDB
