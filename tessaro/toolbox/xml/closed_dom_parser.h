#pragma once

// The one set-up of the Xerces DOM parser for documents the program did not
// write itself (the user's files, the answers of web services): no document
// type is fetched or checked, no entity outside the document is ever read,
// internal entities have a bound, and the tree's depth is checked before any
// code walks it.

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
class SecurityManager;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

// Deeper documents are refused; none of the program's formats comes near it.
inline constexpr int kMaxXmlDepth = 64;

// Sets the parser up as above. The limits object must outlive every parse.
void CloseDomParser(xercesc::XercesDOMParser& parser, xercesc::SecurityManager& limits);

// Walks the tree without recursion: false when it is deeper than maxDepth.
bool WithinXmlDepth(const xercesc::DOMNode* top, int maxDepth = kMaxXmlDepth);
