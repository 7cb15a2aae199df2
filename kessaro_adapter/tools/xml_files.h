#pragma once

#include <string>

class TiXmlNode;
class TiXmlDocument;

namespace tvn::tools {

// Prints the node as TinyXML does by default and writes it as a text file.
void saveXmlToFile(const TiXmlNode& node, const std::u16string& path);
// Reads the file and parses it into the document; a parse error is not reported, the
// document holds whatever the parser built (nothing for a text nested deeper than
// maximumXmlNesting). Read failures raise.
void loadXmlFromFile(const std::u16string& path, TiXmlDocument& document);

} // namespace tvn::tools
