#pragma once

// The text forms shared by every request to the upload service: form encoding
// of values, the answer's "key=value" lines, and logging a body without its
// password.

#include <map>
#include <string>
#include <string_view>

namespace tvn::crawler {

// The recognised answer keys and their values; other lines are not kept.
using ResponseFields = std::map<std::u16string, std::u16string>;

// UTF-8 bytes; letters and digits kept, blank, tab, vertical tab and form feed as
// "+", every other byte as "%" and two upper-case hex digits.
std::u16string UrlEncode(std::u16string_view text);

// Lines split at line feeds (a carriage return stays in the line); a line that
// starts with a recognised key and "=" sets that key; the last such line wins.
ResponseFields ParseResponse(std::u16string_view answer);

// A request or answer body as it may be logged: the value of every "pw" field
// (form field, multipart part or answer line) replaced by asterisks.
std::string MaskedForLog(std::string_view body);

} // namespace tvn::crawler
