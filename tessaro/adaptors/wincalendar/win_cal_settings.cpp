/*
 * Holds the Settings.xml of a calendar folder as a Xerces DOM tree and edits its groups and
 * calendars by name. Opening parses the existing file or creates and saves a new one; after that,
 * root_ is the document element and working_ its first child element, under which lookups normally
 * run. The calls that insert, rename or remove entries change the tree and then rewrite the whole
 * file through SaveChange, while the Get and Extract calls only read the tree. Element pointers
 * belong to the document, so they end with CloseXMLDoc or with the removal of their element.
 */
#include "tessaro/adaptors/wincalendar/win_cal_settings.h"

#include "platform/files/replacing_file.h"
#include "tessaro/items/pyx_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/toolbox/xml/closed_dom_parser.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <filesystem>
#include <memory>
#include <system_error>

namespace tvnDB {

namespace {

namespace xml = xercesc;

constexpr char16_t kFileName[] = u"Settings.xml";
constexpr char16_t kRootTag[] = u"CalendarSettings";
constexpr char16_t kWorkingTag[] = u"X-Root";
constexpr char16_t kGroupTag[] = u"X-Group";
constexpr char16_t kCalendarTag[] = u"VCalendar";
constexpr char16_t kNameTag[] = u"Name";
// Two reserved names that GetNodeByName resolves without searching: this one means the document
// element and is compared only in code, while kWorkingName means the element below it and is also
// written into the file as that element's Name.
constexpr char16_t kRootName[] = u"ROOT";
constexpr char16_t kWorkingName[] = u"*ROOT*";

// Xerces returns null for absent text, and building a string from a null pointer is undefined, so
// null becomes an empty string here.
std::u16string Text(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

std::string Narrow(const XMLCh* text) {
    std::string narrow;
    WStringToUtf8(Text(text), narrow);
    return narrow;
}

// Any kind other than folder or calendar gives null, which callers must test before using the tag
// in a search.
const char16_t* TagOfKind(int kind) {
    if (kind == tvnItem::kKindFolder)
        return kGroupTag;
    if (kind == tvnItem::kKindCalendar)
        return kCalendarTag;
    return nullptr;
}

// The elements of that tag below `element`, in document order, copied out of
// the live list so that removing them is safe.
std::vector<xml::DOMElement*> ElementsBelow(xml::DOMElement* element, const char16_t* tag) {
    std::vector<xml::DOMElement*> elements;
    xml::DOMNodeList* list = element->getElementsByTagName(tag);
    for (XMLSize_t i = 0; i < list->getLength(); ++i)
        elements.push_back(static_cast<xml::DOMElement*>(list->item(i)));
    return elements;
}

// Looks at direct children only, unlike ElementsBelow, which goes through the whole subtree. Name
// lookups depend on this: a group also contains the Name elements of its calendars, and those must
// not be taken for its own.
std::vector<xml::DOMElement*> ChildrenNamed(xml::DOMElement* element, const char16_t* tag) {
    std::vector<xml::DOMElement*> children;
    for (xml::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
        if (Text(child->getTagName()) == tag)
            children.push_back(child);
    }
    return children;
}

// Replaces the contents of the caller's vector, whereas the GetNodeList methods append to theirs.
// A null list is reported before a null element, each with its own code.
int ListBelow(xml::DOMElement* element, const char16_t* tag,
              std::vector<xml::DOMElement*>* list) {
    if (!list)
        return kWinCalNoSuchNode;
    if (!element)
        return kWinCalBadArgument;
    *list = ElementsBelow(element, tag);
    return 0;
}

// The element must be detached first, because Xerces refuses to release a node that still has a
// parent. Releasing frees the whole subtree, so pointers to the element or to anything below it
// are invalid afterwards.
void RemoveElement(xml::DOMElement* element) {
    element->getParentNode()->removeChild(element)->release();
}

} // namespace

// Runs the body and turns every exception into a return code, so none leaves the public calls that
// use it. Guards nest: a failure inside SaveChange is caught there and reaches the outer guard as
// an ordinary result, keeping the code of the inner operation.
template <class Operation>
int CWinCalSettings::Guarded(const char* operation, Operation&& body) {
    // The operation name also selects the code for exceptions that are not from Xerces, so
    // renaming the string passed for OpenXMLDoc or SaveChange would change what callers receive.
    const std::string name = operation;
    const int otherFailure = name == "OpenXMLDoc"   ? kWinCalInitializeError
                             : name == "SaveChange" ? kWinCalSaveError
                                                    : kWinCalNodeFailure;
    try {
        return body();
    } catch (const xml::XMLException& error) {
        TraceWriteA(10, "CWinCalSettings::%s XMLPARSER_XMLERROR <%s>", operation,
                    Narrow(error.getMessage()));
        return kWinCalXmlError;
    } catch (const xml::DOMException& error) {
        TraceWriteA(10, "CWinCalSettings::%s XMLPARSER_DOMERROR <%s>", operation,
                    Narrow(error.getMessage()));
        return kWinCalDomError;
    } catch (...) {
        TraceWriteA(10, "CWinCalSettings::%s %s", operation,
                    otherFailure == kWinCalInitializeError ? "XMLPARSER_INITIALIZE_ERROR"
                    : otherFailure == kWinCalSaveError     ? "XMLPARSER_LOADING_ERROR"
                                                           : "WCAL_TAG_EXCEPTION_ERROR");
        return otherFailure;
    }
}

// The result of opening is dropped here. After a failed open, document_ and working_ are null, so
// later edits and listings answer kWinCalNotOpen.
CWinCalSettings::CWinCalSettings(const std::u16string& folder) { OpenXMLDoc(folder); }

CWinCalSettings::~CWinCalSettings() {
    CloseXMLDoc();
    open_ = false;
}

// Leaves the object either fully open or fully closed. A second call while open is refused before
// path_ changes, so the loaded tree stays tied to the file it came from.
int CWinCalSettings::OpenXMLDoc(const std::u16string& folder) {
    if (open_)
        return kWinCalAlreadyOpen;
    path_ = (std::filesystem::path(folder) / kFileName).u16string();
    const int result = Guarded("OpenXMLDoc", [&] {
        // Xerces must be initialized before any parser or document exists. The flag records that
        // this object owes one matching Terminate, even if the steps after this one fail.
        if (!platformUp_) {
            xml::XMLPlatformUtils::Initialize("en_US");
            platformUp_ = true;
        }
        std::error_code error;
        return std::filesystem::exists(std::filesystem::path(path_), error) ? Parse()
                                                                            : CreateNewDocument();
    });
    // open_ is still false here, but platformUp_ may be true. CloseXMLDoc accepts that state and
    // releases a half-built document, clears the pointers and shuts the platform down.
    if (result != 0) {
        CloseXMLDoc();
        return result;
    }
    open_ = true;
    return 0;
}

// Hands over a document only when every check has passed. On an early return the local parser
// still owns the document and frees it, so root_ may be left pointing into freed memory until
// OpenXMLDoc calls CloseXMLDoc, which resets it.
int CWinCalSettings::Parse() {
    // The file is the user's data: read as every document from outside is.
    xml::XercesDOMParser parser;
    xml::SecurityManager limits;
    CloseDomParser(parser, limits);
    parser.parse(std::filesystem::path(path_).c_str());
    // A file that does not parse whole is not edited: the part read before
    // the error would be written back in its place.
    if (parser.getErrorCount() > 0)
        return kWinCalXmlError;
    xml::DOMDocument* document = parser.getDocument();
    if (!document)
        return kWinCalBadArgument;
    // A file this component writes is five levels deep; a deeper one is
    // refused before anything walks or writes it recursively.
    if (!WithinXmlDepth(document))
        return kWinCalXmlError;
    root_ = document->getDocumentElement();
    // The working element is taken by position, not by tag: whatever element comes first below the
    // root is used. A root without child elements is refused.
    working_ = root_ ? root_->getFirstElementChild() : nullptr;
    if (!working_)
        return kWinCalBadArgument;
    // Takes ownership away from the parser, whose destructor would otherwise free the document at
    // the end of this method. From here on CloseXMLDoc has to release it.
    document_ = parser.adoptDocument();
    return 0;
}

// Cleans up after a failed open as well as a successful one, but returns 0 only if the object was
// really open. Calling it again is harmless and gives kWinCalNotOpen.
int CWinCalSettings::CloseXMLDoc() {
    if (!open_ && !platformUp_)
        return kWinCalNotOpen;
    const bool wasOpen = open_;
    // The document goes before Terminate, since Xerces objects must not outlive the platform that
    // manages their memory.
    if (document_)
        document_->release();
    document_ = nullptr;
    root_ = working_ = nullptr;
    open_ = false;
    if (platformUp_)
        xml::XMLPlatformUtils::Terminate();
    platformUp_ = false;
    return wasOpen ? 0 : kWinCalNotOpen;
}

// Builds CalendarSettings with an X-Root child named '*ROOT*' and saves it at once, so a
// successful open leaves a file on disk. It needs the platform running but not open_, which
// OpenXMLDoc sets only afterwards.
int CWinCalSettings::CreateNewDocument() {
    if (!platformUp_)
        return kWinCalNotOpen;
    return Guarded("CreateNewDocument", [&] {
        xml::DOMImplementation* implementation =
            xml::DOMImplementationRegistry::getDOMImplementation(u"LS");
        xml::DOMDocument* document = implementation->createDocument(nullptr, kRootTag, nullptr);
        // The old document is released only once the new one exists, so an exception from
        // createDocument leaves the current tree in place.
        if (document_)
            document_->release();
        document_ = document;
        root_ = document_->getDocumentElement();
        working_ = AppendElement(root_, kWorkingTag, u"");
        SetNameNodeContent(working_, kWorkingName);
        return SaveChange();
    });
}

// Serializes the tree into memory first and only then touches the file, so a failure while writing
// XML leaves the old file as it was. It checks document_ rather than open_ because
// CreateNewDocument calls it during opening. A failed save does not undo the change in the tree.
int CWinCalSettings::SaveChange() {
    if (!document_)
        return kWinCalNotOpen;
    return Guarded("SaveChange", [&] {
        xml::DOMImplementation* implementation =
            xml::DOMImplementationRegistry::getDOMImplementation(u"LS");
        const auto releaseWriter = [](xml::DOMLSSerializer* writer) { writer->release(); };
        std::unique_ptr<xml::DOMLSSerializer, decltype(releaseWriter)> writer(
            implementation->createLSSerializer(), releaseWriter);
        xml::DOMConfiguration* config = writer->getDomConfig();
        if (config->canSetParameter(xml::XMLUni::fgDOMWRTSplitCdataSections, true))
            config->setParameter(xml::XMLUni::fgDOMWRTSplitCdataSections, true);
        const auto releaseOutput = [](xml::DOMLSOutput* output) { output->release(); };
        std::unique_ptr<xml::DOMLSOutput, decltype(releaseOutput)> output(
            implementation->createLSOutput(), releaseOutput);
        xml::MemBufFormatTarget target;
        output->setByteStream(&target);
        if (!writer->write(root_, output.get()))
            return kWinCalSaveError;

        const std::filesystem::path file(path_);
        // A read-only file is still replaced, as the user's own tool would.
        std::error_code error;
        // The outcome is ignored on purpose of control flow: if the permission cannot be added,
        // the replacement below decides whether the save succeeds.
        if (std::filesystem::is_regular_file(file, error))
            std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, error);
        platform::ReplacingFile replacing(file);
        const std::size_t size = target.getLen();
        // The tests run in this order and stop at the first failure, so Commit is reached only
        // after every byte was accepted; a short write counts as a failed save.
        if (!replacing.valid() || replacing.Write(target.getRawBuffer(), size) != size ||
            replacing.Commit() != platform::ReplacingFile::Outcome::Done) {
            TraceWriteA(10, "CWinCalSettings::SaveChange XMLPARSER_LOADING_ERROR <%d>",
                        replacing.error());
            return kWinCalSaveError;
        }
        return 0;
    });
}

// Empty text adds no text node, which is how container elements are made. Needs an open document
// and a non-null parent; the new element is owned by the document.
CWinCalSettings::Element* CWinCalSettings::AppendElement(Element* parent,
                                                         const std::u16string& name,
                                                         const std::u16string& text) {
    Element* element = document_->createElement(name.c_str());
    if (!text.empty())
        element->setTextContent(text.c_str());
    parent->appendChild(element);
    return element;
}

// Stores the name between apostrophes, so Work becomes 'Work'; GetNameNode takes them off again.
// Only the first direct Name child is changed, and nothing is saved here.
int CWinCalSettings::SetNameNodeContent(Element* element, const std::u16string& name) {
    const std::u16string quoted = u"'" + name + u"'";
    std::vector<Element*> names = ChildrenNamed(element, kNameTag);
    if (names.empty()) {
        // The name goes first, as in an element made here.
        Element* created = document_->createElement(kNameTag);
        element->insertBefore(created, element->getFirstChild());
        names.push_back(created);
    }
    names.front()->setTextContent(quoted.c_str());
    return 0;
}

// Adds the group directly below working_ unless the name already resolves, in which case it
// returns 0 without saving. It has no guard of its own, so callers run it inside theirs.
int CWinCalSettings::InsertFolder(const std::u16string& name) {
    Element* found = nullptr;
    const int lookup = GetNodeByName(name, working_, tvnItem::kKindFolder, &found);
    if (lookup == 0)
        return 0;
    // Only a clean "not found" may lead to an insertion; other codes mean the search itself could
    // not be done.
    if (lookup != kWinCalNotFound)
        return lookup;
    Element* group = AppendElement(working_, kGroupTag, u"");
    SetNameNodeContent(group, name);
    AppendElement(group, u"Enabled", u"True");
    AppendElement(group, u"Expanded", u"False");
    return SaveChange();
}

int CWinCalSettings::InsertNodeFolder(const std::u16string& name) {
    if (!document_)
        return kWinCalNotOpen;
    return Guarded("InsertNodeFolder", [&] { return InsertFolder(name); });
}

// The name is looked up below the whole working element, so a calendar that already exists in
// another group counts as present and is not moved. The group *ROOT* resolves to working_ and puts
// the calendar directly there.
int CWinCalSettings::InsertNodeCalendar(const std::u16string& name, const std::u16string& group) {
    if (!document_)
        return kWinCalNotOpen;
    return Guarded("InsertNodeCalendar", [&] {
        Element* found = nullptr;
        if (GetNodeByName(name, working_, tvnItem::kKindCalendar, &found) == 0)
            return 0;
        Element* parent = nullptr;
        if (GetNodeByName(group, working_, tvnItem::kKindFolder, &parent) != 0) {
            // A missing group is created first. InsertFolder saves it and returns no element,
            // hence the second lookup; if a later step fails, the new group is already in the
            // file.
            if (const int inserted = InsertFolder(group); inserted != 0)
                return inserted;
            if (const int lookup = GetNodeByName(group, working_, tvnItem::kKindFolder, &parent);
                lookup != 0)
                return lookup;
        }
        Element* calendar = AppendElement(parent, kCalendarTag, u"");
        SetNameNodeContent(calendar, name);
        AppendElement(calendar, u"Color", u"0x00CCFFCC");
        AppendElement(calendar, u"Enabled", u"True");
        AppendElement(calendar, u"Expanded", u"False");
        return SaveChange();
    });
}

// Equal names return 0 before any lookup, so that result does not show that the element exists.
int CWinCalSettings::UpdateNode(const std::u16string& oldName, const std::u16string& newName,
                                int kind) {
    if (!document_)
        return kWinCalNotOpen;
    if (oldName == newName)
        return 0;
    return Guarded("UpdateNode", [&] {
        // The element to rename is found first: a rename that cannot happen
        // must not remove the element holding the new name.
        Element* renamed = nullptr;
        if (GetNodeByName(oldName, working_, kind, &renamed) != 0)
            return kWinCalNoSuchNode;
        // Keeps names unique within a kind: renaming A to B while another B exists removes the old
        // B with everything below it, then A takes the name.
        Element* existing = nullptr;
        if (GetNodeByName(newName, working_, kind, &existing) == 0 && existing != renamed)
            RemoveElement(existing);
        SetNameNodeContent(renamed, newName);
        return SaveChange();
    });
}

// Removing a group also removes the calendars inside it, as the whole subtree goes.
int CWinCalSettings::RemoveNode(const std::u16string& name, int kind) {
    if (!document_)
        return kWinCalNotOpen;
    return Guarded("RemoveNode", [&] {
        Element* element = nullptr;
        if (GetNodeByName(name, working_, kind, &element) != 0)
            return kWinCalNoSuchNode;
        RemoveElement(element);
        return SaveChange();
    });
}

// Clears one kind of element below a group, except those whose name equals keep; an empty keep
// spares nothing. The group itself stays, and the file is saved once at the end, even if nothing
// matched.
int CWinCalSettings::RemoveAllNode(const std::u16string& group, int kind,
                                   const std::u16string& keep) {
    if (!document_)
        return kWinCalNotOpen;
    return Guarded("RemoveAllNode", [&] {
        Element* parent = nullptr;
        if (GetNodeByName(group, working_, tvnItem::kKindFolder, &parent) != 0)
            return kWinCalNotFound;
        const char16_t* tag = TagOfKind(kind);
        if (!tag)
            return kWinCalBadArgument;
        for (Element* element : ElementsBelow(parent, tag)) {
            std::u16string name;
            GetNameNode(element, name);
            if (!keep.empty() && name == keep)
                continue;
            RemoveElement(element);
        }
        return SaveChange();
    });
}

int CWinCalSettings::RemoveAllNodeCalendar() {
    if (!document_)
        return kWinCalNotOpen;
    // Takes calendars at any depth below the working element, but leaves the groups themselves,
    // now empty of calendars.
    return Guarded("RemoveAllNodeCalendar", [&] {
        for (Element* element : ElementsBelow(working_, kCalendarTag))
            RemoveElement(element);
        return SaveChange();
    });
}

// Returns the first element of the kind, in document order, whose unquoted name matches exactly,
// including case. On failure *out is not written, so callers start with a null pointer and test
// the result.
int CWinCalSettings::GetNodeByName(const std::u16string& name, Element* start, int kind,
                                   Element** out) {
    if (!out || !start)
        return kWinCalBadArgument;
    // The reserved names are handled before the kind is checked and ignore both start and kind: an
    // empty name or ROOT gives root_, and *ROOT* gives working_.
    if (name.empty() || name == kRootName) {
        *out = root_;
        return 0;
    }
    if (name == kWorkingName) {
        *out = working_;
        return 0;
    }
    const char16_t* tag = TagOfKind(kind);
    if (!tag)
        return kWinCalBadArgument;
    for (Element* element : ElementsBelow(start, tag)) {
        std::u16string elementName;
        GetNameNode(element, elementName);
        if (elementName == name) {
            *out = element;
            return 0;
        }
    }
    return kWinCalNotFound;
}

// An element without a Name child yields an empty name and still returns 0, so success does not
// mean that a name was found.
int CWinCalSettings::GetNameNode(Element* element, std::u16string& name) {
    name.clear();
    if (!element)
        return kWinCalBadArgument;
    const std::vector<Element*> names = ChildrenNamed(element, kNameTag);
    if (names.empty())
        return 0;
    name = Text(names.front()->getTextContent());
    // Cutting between the first and last apostrophe keeps those inside the name: for 'Ann's' they
    // are at 0 and 6, so five characters from position 1 give Ann's. Text with fewer than two
    // apostrophes is returned unchanged.
    const std::size_t first = name.find(u'\'');
    const std::size_t last = name.rfind(u'\'');
    if (first != std::u16string::npos && last > first)
        name = name.substr(first + 1, last - first - 1);
    return 0;
}

// Changes only the tree; the new name reaches the file with the next SaveChange.
int CWinCalSettings::SetNameNode(Element* element, const std::u16string& name) {
    if (!element || !document_)
        return kWinCalBadArgument;
    return Guarded("SetNameNode", [&] { return SetNameNodeContent(element, name); });
}

// The document element's parent is the document node, not an element, so asking for its parent
// name gives kWinCalBadArgument.
int CWinCalSettings::GetParentNameByNode(Element* element, std::u16string& name) {
    name.clear();
    if (!element || !element->getParentNode() ||
        element->getParentNode()->getNodeType() != xml::DOMNode::ELEMENT_NODE)
        return kWinCalBadArgument;
    return GetNameNode(static_cast<Element*>(element->getParentNode()), name);
}

// Counts the whole subtree, not just direct children, which matters when comparing it with
// GetRootChildNbCalendarItems.
int CWinCalSettings::GetNodeNbSubItems(Element* element, int kind, int& count) {
    count = 0;
    const char16_t* tag = TagOfKind(kind);
    if (!element || !tag)
        return kWinCalBadArgument;
    count = static_cast<int>(ElementsBelow(element, tag).size());
    return 0;
}

int CWinCalSettings::GetRootChildNbCalendarItems(int& count) {
    count = 0;
    if (!working_)
        return kWinCalNotOpen;
    count = static_cast<int>(ChildrenNamed(working_, kCalendarTag).size());
    return 0;
}

// For *ROOT* the calendars are counted among direct children only, but for other names at any
// depth. With two calendars directly below the working element and one group holding three, *ROOT*
// gives 2 calendars and 1 group, while ROOT gives 5 and 1.
int CWinCalSettings::ExtractNodeFolder(const std::u16string& name, int& calendars, int& groups) {
    calendars = groups = 0;
    if (!working_)
        return kWinCalNotOpen;
    if (name == kWorkingName) {
        GetRootChildNbCalendarItems(calendars);
        return GetNodeNbSubItems(working_, tvnItem::kKindFolder, groups);
    }
    Element* group = nullptr;
    if (GetNodeByName(name, working_, tvnItem::kKindFolder, &group) != 0)
        return kWinCalNotFound;
    GetNodeNbSubItems(group, tvnItem::kKindCalendar, calendars);
    return GetNodeNbSubItems(group, tvnItem::kKindFolder, groups);
}

// Only tells whether the calendar exists below that group; no data is handed back. With *ROOT* as
// the group, calendars inside other groups are found too.
int CWinCalSettings::ExtractNodeCalendar(const std::u16string& name, const std::u16string& group) {
    if (!working_)
        return kWinCalNotOpen;
    Element* parent = nullptr;
    if (GetNodeByName(group, working_, tvnItem::kKindFolder, &parent) != 0)
        return kWinCalNotFound;
    Element* calendar = nullptr;
    return GetNodeByName(name, parent, tvnItem::kKindCalendar, &calendar) == 0 ? 0
                                                                              : kWinCalNotFound;
}

// Appends the direct calendars of one group to the list without clearing it, all with that group's
// name as parent.
int CWinCalSettings::GetNodeList1(std::vector<WinCalCalendarRecord>& list,
                                  const std::u16string& group) {
    if (!working_)
        return kWinCalNotOpen;
    if (group == kRootName)
        return kWinCalBadArgument;
    Element* parent = nullptr;
    if (GetNodeByName(group, working_, tvnItem::kKindFolder, &parent) != 0)
        return kWinCalNotFound;
    std::u16string parentName;
    GetNameNode(parent, parentName);
    for (Element* calendar : ChildrenNamed(parent, kCalendarTag)) {
        WinCalCalendarRecord record;
        GetNameNode(calendar, record.name);
        record.parentName = parentName;
        list.push_back(std::move(record));
    }
    return 0;
}

// Covers calendars at every depth, so the parent name is read from each element: a group's name,
// or *ROOT* for a calendar directly below the working element.
int CWinCalSettings::GetNodeList2(std::vector<WinCalCalendarRecord>& list) {
    if (!working_)
        return kWinCalNotOpen;
    for (Element* calendar : ElementsBelow(working_, kCalendarTag)) {
        WinCalCalendarRecord record;
        GetNameNode(calendar, record.name);
        GetParentNameByNode(calendar, record.parentName);
        list.push_back(std::move(record));
    }
    return 0;
}

int CWinCalSettings::GetNodeList3(std::vector<WinCalGroupRecord>& list) {
    if (!working_)
        return kWinCalNotOpen;
    for (Element* group : ElementsBelow(working_, kGroupTag)) {
        WinCalGroupRecord record;
        GetNameNode(group, record.name);
        // Every group is reported as a child of *ROOT*, matching InsertFolder, which creates
        // groups only at that level.
        record.parentName = kWorkingName;
        GetNodeNbSubItems(group, tvnItem::kKindCalendar, record.calendarCount);
        list.push_back(std::move(record));
    }
    return 0;
}

// Describes the working element as a group under ROOT. Its calendar count leaves out calendars
// that sit inside groups, as these are counted in the GetNodeList3 records.
int CWinCalSettings::GetRootFolder(WinCalGroupRecord& record) {
    if (!working_)
        return kWinCalNotOpen;
    record = {kWorkingName, kRootName, 0, 0};
    GetNodeNbSubItems(working_, tvnItem::kKindFolder, record.groupCount);
    return GetRootChildNbCalendarItems(record.calendarCount);
}

int CWinCalSettings::GetXGroupNodeList(Element* element, std::vector<Element*>* list) {
    return ListBelow(element, kGroupTag, list);
}

int CWinCalSettings::GetVCalendarNodeList(Element* element, std::vector<Element*>* list) {
    return ListBelow(element, kCalendarTag, list);
}

} // namespace tvnDB
