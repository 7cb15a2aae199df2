#pragma once

// The one way a text reaches TinyXML's parser. The parser builds, copies and frees
// documents recursively, so a text nested deeper than any real document would end
// the process; it is refused before the parser sees it.

#include <cstddef>
#include <filesystem>
#include <string>

#include <tinyxml.h>

namespace platform {

// Deeper than any document the program, the engine or their peers write.
inline constexpr std::size_t kXmlNestingLimit = 512;

// The document parsed from the text; false when the parser found an error or the
// text nests deeper than the limit (the document is then empty and reports an error,
// as for any text it could not read).
bool ParseXml(TiXmlDocument& document, const std::string& text,
              TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING,
              std::size_t nestingLimit = kXmlNestingLimit);

// The same for a whole file, read with its line ends made "\n" as TinyXML's own file
// loading does; false also when the file cannot be read or is no regular file (a pipe,
// a folder), which is then not read at all.
bool LoadXmlFile(TiXmlDocument& document, const std::filesystem::path& file,
                 TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING,
                 std::size_t nestingLimit = kXmlNestingLimit);

} // namespace platform
