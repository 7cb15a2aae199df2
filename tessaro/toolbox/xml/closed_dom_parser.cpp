/*
 * Restricts a Xerces parser and measures the tree it produced. The caller sets the parser up
 * before parsing, then checks the depth before any recursive walk.
 */
#include "tessaro/toolbox/xml/closed_dom_parser.h"

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace {

// Internal entities may not expand a small document into a huge one.
constexpr XMLSize_t kMaxEntityExpansions = 1000;

} // namespace

void CloseDomParser(xercesc::XercesDOMParser& parser, xercesc::SecurityManager& limits) {
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setValidationSchemaFullChecking(false);
    parser.setLoadExternalDTD(false);
    parser.setLoadSchema(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(false);
    limits.setEntityExpansionLimit(kMaxEntityExpansions);
    parser.setSecurityManager(&limits);
}

// Counts levels below top: children are at depth 1, so a maxDepth of 1 accepts children and
// refuses grandchildren. A null or childless top passes.
bool WithinXmlDepth(const xercesc::DOMNode* top, int maxDepth) {
    int depth = 0;
    const xercesc::DOMNode* node = top;
    while (node) {
        if (const xercesc::DOMNode* child = node->getFirstChild()) {
            if (++depth > maxDepth)
                return false;
            node = child;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling, giving back one level per step.
        // Stopping at top keeps the walk out of top's own siblings.
        while (node && node != top && !node->getNextSibling()) {
            node = node->getParentNode();
            --depth;
        }
        if (!node || node == top)
            return true;
        node = node->getNextSibling();
    }
    return true;
}
