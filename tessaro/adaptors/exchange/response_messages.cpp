/*
 * Reads a response element into CResponseMessage objects, either in one go through Parse or one
 * message at a time through Begin and ReadMessage. Begin has to run first, because it finds the
 * namespace prefixes from which the later element names are built. For each message, KindOf
 * selects a row of MessageKinds, ReadCommonFields appends a new message and makes it current_, and
 * Collect hangs the returned elements on it. result_ carries the outcome of the latest message
 * that was read. Nodes are not copied, so the parsed tree must outlive the use of the lists.
 */
#include "tessaro/adaptors/exchange/response_messages.h"

#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/web_request.h"

#include <tinyxml.h>

#include <array>
#include <cstdlib>

namespace {

// Says where a kind of message keeps its elements. Nothing and NotHandled both yield no list, but
// Collect succeeds for the first and fails for the second.
enum class Collected { Nothing, NotHandled, Items, Folders, RootFolderFolders, RootFolderItems, Attachments, DLExpansion };

struct MessageKind {
    const char* name;
    Collected collected;
};

// The position in this table is the kind number passed between KindOf, ListingOf and Collect. The
// hash table is built in the same order, so rows can be added or moved without touching other
// code.
constexpr MessageKind MessageKinds[] = {
    {"CreateItemResponseMessage", Collected::Items},
    {"DeleteItemResponseMessage", Collected::Nothing},
    {"GetItemResponseMessage", Collected::Items},
    {"UpdateItemResponseMessage", Collected::Items},
    {"SendItemResponseMessage", Collected::Nothing},
    {"DeleteFolderResponseMessage", Collected::Nothing},
    {"CreateFolderResponseMessage", Collected::Folders},
    {"GetFolderResponseMessage", Collected::Folders},
    {"FindFolderResponseMessage", Collected::RootFolderFolders},
    {"UpdateFolderResponseMessage", Collected::Folders},
    {"MoveFolderResponseMessage", Collected::Folders},
    {"CopyFolderResponseMessage", Collected::Folders},
    {"CreateAttachmentResponseMessage", Collected::Attachments},
    {"DeleteAttachmentResponseMessage", Collected::Nothing},
    {"GetAttachmentResponseMessage", Collected::Attachments},
    {"FindItemResponseMessage", Collected::RootFolderItems},
    {"MoveItemResponseMessage", Collected::Items},
    {"CopyItemResponseMessage", Collected::Items},
    {"ResolveNamesResponseMessage", Collected::NotHandled},
    {"ExpandDLResponseMessage", Collected::DLExpansion},
    {"GetEventsResponseMessage", Collected::NotHandled},
    {"SubscribeResponseMessage", Collected::NotHandled},
    {"UnsubscribeResponseMessage", Collected::Nothing},
    {"SendNotificationResponseMessage", Collected::NotHandled},
    {"SyncFolderHierarchyResponseMessage", Collected::NotHandled},
    {"SyncFolderItemsResponseMessage", Collected::NotHandled},
    {"CreateManagedFolderResponseMessage", Collected::Folders},
    {"ConvertIdResponseMessage", Collected::NotHandled},
};
constexpr int MessageKindCount = static_cast<int>(std::size(MessageKinds));

// The hashes of the kinds' names, ending with 0 as FindHash wants.
const std::uint32_t* MessageKindHashes() {
    // Built once, on first use. The array has one slot more than there are kinds, and value
    // initialization leaves that last slot at 0 as the end mark.
    static const std::array<std::uint32_t, MessageKindCount + 1> hashes = [] {
        std::array<std::uint32_t, MessageKindCount + 1> built{};
        for (int kind = 0; kind < MessageKindCount; ++kind)
            built[kind] = StringHash(MessageKinds[kind].name);
        return built;
    }();
    return hashes.data();
}

bool IsKnownResponseClass(const std::string& responseClass) {
    static const std::uint32_t classes[] = {StringHash("Success"), StringHash("Warning"), StringHash("Error"), 0};
    return FindHash(responseClass, classes, nullptr);
}

// onlyName is compared with the full name, prefix included. When it is empty each child element is
// taken; text and comment nodes are skipped either way.
void AppendChildren(const TiXmlElement& container, std::vector<const TiXmlElement*>& out,
                    const std::string& onlyName = {}) {
    for (const TiXmlElement* child = container.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (onlyName.empty() || child->ValueStr() == onlyName)
            out.push_back(child);
    }
}

} // namespace

// Depends on the prefix found by Begin: with "m", Items becomes "m:Items"; with an empty prefix it
// stays "Items".
std::string CResponseMessages::M(const char* name) const {
    return MakeQualifiedName(name, messagesPrefix_);
}

std::string CResponseMessages::T(const char* name) const {
    return MakeQualifiedName(name, typesPrefix_);
}

void CResponseMessages::ReadNamespacePrefixes(const TiXmlElement& body) {
    // Declarations in scope count, nearest first: servers may declare the
    // prefixes on the envelope as well as on the response element.
    const std::uint32_t typesHash = StringHash(EwsTypesNamespace);
    const std::uint32_t messagesHash = StringHash(EwsMessagesNamespace);
    bool typesFound = false;
    bool messagesFound = false;
    for (const TiXmlNode* node = &body; node; node = node->Parent()) {
        const TiXmlElement* element = node->ToElement();
        // The topmost parent is the document node, which is not an element and has no attributes.
        if (!element)
            continue;
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
            std::string prefix, local;
            SplitQualifiedName(attribute->NameTStr(), prefix, local);
            // xmlns:t="..." splits into "xmlns" and "t", and "t" is the prefix wanted. A default
            // xmlns="..." has no colon, so it is passed over and leaves the stored prefix as it
            // is.
            if (prefix != "xmlns")
                continue;
            const std::uint32_t hash = StringHash(attribute->ValueStr());
            // The walk goes outward from the response element, so the first hit is the nearest
            // declaration; the flag stops an outer one from replacing it.
            if (hash == typesHash && !typesFound) {
                typesPrefix_ = local;
                typesFound = true;
            } else if (hash == messagesHash && !messagesFound) {
                messagesPrefix_ = local;
                messagesFound = true;
            }
        }
    }
}

bool CResponseMessages::Parse(const TiXmlElement* body) {
    if (!body)
        return false;
    Begin(*body);
    // Must follow Begin, since messagesPrefix_ is part of the name searched for.
    const TiXmlElement* container = FindChild(body, "ResponseMessages", messagesPrefix_);
    if (!container)
        return false;
    return WalkMessages(*container);
}

// Clearing result_ makes a walk that reads no message count as failed. bodyName_ is a copy, while
// body_ points into the tree.
void CResponseMessages::Begin(const TiXmlElement& body) {
    ReadNamespacePrefixes(body);
    body_ = &body;
    bodyName_ = body.ValueStr();
    errorHash_ = 0;
    result_ = false;
}

bool CResponseMessages::WalkMessages(const TiXmlElement& container) {
    for (const TiXmlElement* message = container.FirstChildElement(); message;
         message = message->NextSiblingElement()) {
        if (!ReadMessage(*message))
            break;
    }
    return result_;
}

// Gives the row in MessageKinds, or -1 when the name is unknown or ResponseClass is missing or not
// one of the three known values. The element's prefix is ignored here.
int CResponseMessages::KindOf(const TiXmlElement& message) const {
    std::string prefix, local;
    SplitQualifiedName(message.ValueStr(), prefix, local);
    int kind = -1;
    if (!FindHash(local, MessageKindHashes(), &kind))
        return -1;
    // The std::string argument selects the TinyXML overload that returns a string pointer, null
    // when the attribute is absent.
    const std::string* responseClass = message.Attribute(std::string("ResponseClass"));
    if (!responseClass || !IsKnownResponseClass(*responseClass))
        return -1;
    return kind;
}

bool CResponseMessages::IsReadable(const TiXmlElement& message) const {
    return KindOf(message) >= 0;
}

// Names the same places that Collect searches, for a reader that has to recognize elements before
// the message is complete. The two switches must change together, or streamed and collected
// elements would differ. With prefixes m and t, a FindItemResponseMessage gives m:RootFolder and
// then t:Items.
CResponseMessages::Listing CResponseMessages::ListingOf(const TiXmlElement& message) const {
    const int kind = KindOf(message);
    if (kind < 0)
        return {};
    switch (MessageKinds[kind].collected) {
    case Collected::Nothing:
    case Collected::NotHandled:
    case Collected::DLExpansion:
        return {};
    case Collected::Items:
        return {M("Items"), {}, {}};
    case Collected::Folders:
        return {M("Folders"), {}, {}};
    case Collected::RootFolderFolders:
        return {M("RootFolder"), T("Folders"), {}};
    case Collected::RootFolderItems:
        return {M("RootFolder"), T("Items"), {}};
    case Collected::Attachments:
        return {M("Attachments"), {}, T("FileAttachment")};
    }
    return {};
}

// Returns whether the walk should go on, not whether the message succeeded. An unreadable message
// ends the walk without adding to messages or changing result_. taken is only passed through to
// the node list.
bool CResponseMessages::ReadMessage(const TiXmlElement& message, std::size_t taken) {
    const int kind = KindOf(message);
    if (kind < 0)
        return false;
    std::string prefix, local;
    SplitQualifiedName(message.ValueStr(), prefix, local);
    if (ReadCommonFields(message)) {
        // Set before Collect runs, so a message with a good code keeps its kind even when its
        // container is missing.
        current_->kind = local;
        result_ = Collect(kind, message, taken);
    } else {
        result_ = false;
    }
    // With stopOnError_ off, a failure lets the walk continue, and the next message read
    // overwrites result_.
    return result_ || !stopOnError_;
}

bool CResponseMessages::ReadCommonFields(const TiXmlElement& message) {
    // Appended before the code is checked, so a failed message also stays in the list with its
    // code and texts.
    messages.push_back(std::make_unique<CResponseMessage>());
    current_ = messages.back().get();
    const TiXmlElement* first = message.FirstChildElement();
    // The text is taken only when it is the first child element; the two codes below are searched
    // for among the children.
    if (HasName(first, M("MessageText")))
        current_->messageText = GetElementText(first);
    current_->responseCode = GetElementText(FindChild(&message, "ResponseCode", messagesPrefix_));
    current_->descriptiveLinkKey = GetElementText(FindChild(&message, "DescriptiveLinkKey", messagesPrefix_));
    // The response code decides, not ResponseClass: a Warning with NoError succeeds, and one with
    // another code fails.
    if (StringHash(current_->responseCode) == StringHash("NoError")) {
        // Only the hash is reset on success; errorCode_ keeps the latest failing code, so a
        // nonzero hash tells whether it applies to the message just read.
        errorHash_ = 0;
        return true;
    }
    errorHash_ = StringHash(current_->responseCode);
    errorCode_ = current_->responseCode;
    return false;
}

// Needs current_, which ReadCommonFields sets. The list object lives on the heap, so the reference
// holds while more lists are added.
CResponseNodeList& CResponseMessages::NewNodeList() {
    current_->nodeLists.push_back(std::make_unique<CResponseNodeList>());
    return *current_->nodeLists.back();
}

// Fails when the expected container is absent. A container without children succeeds and gives an
// empty list, so no results is not an error.
bool CResponseMessages::Collect(int kind, const TiXmlElement& message, std::size_t taken) {
    const TiXmlElement* container = nullptr;
    switch (MessageKinds[kind].collected) {
    case Collected::Nothing:
        return true;
    case Collected::NotHandled:
        return false;
    case Collected::Items:
        container = FindChild(&message, "Items", messagesPrefix_);
        break;
    case Collected::Folders:
        container = FindChild(&message, "Folders", messagesPrefix_);
        break;
    case Collected::RootFolderFolders:
    case Collected::RootFolderItems: {
        const TiXmlElement* root = FindChild(&message, "RootFolder", messagesPrefix_);
        const bool folders = MessageKinds[kind].collected == Collected::RootFolderFolders;
        // root may be null when the message has no RootFolder, so this relies on FindChild
        // accepting null; root is read only after a container was found under it.
        container = FindChild(root, folders ? "Folders" : "Items", typesPrefix_);
        if (!container)
            return false;
        CResponseNodeList& list = NewNodeList();
        list.taken = taken;
        const std::string* last = root->Attribute(std::string("IncludesLastItemInRange"));
        // Only the exact text "false" marks a cut listing; a missing attribute counts as complete.
        list.includesLastItemInRange = last == nullptr || *last != "false";
        if (const std::string* offset = root->Attribute(std::string("IndexedPagingOffset"))) {
            char* end = nullptr;
            const long long value = std::strtoll(offset->c_str(), &end, 10);
            // The whole text must be a number of zero or more: "50" gives 50, while "50x" stops at
            // the x and "-1" is negative, so both leave -1. The empty check is needed because
            // strtoll reads an empty text as 0 with end on the terminator.
            if (!offset->empty() && end != nullptr && *end == '\0' && value >= 0)
                list.indexedPagingOffset = value;
        }
        AppendChildren(*container, list.elements);
        return true;
    }
    case Collected::Attachments: {
        container = FindChild(&message, "Attachments", messagesPrefix_);
        if (!container)
            return false;
        CResponseNodeList& list = NewNodeList();
        list.taken = taken;
        // Children with other names are left out without failing the message.
        AppendChildren(*container, list.elements, T("FileAttachment"));
        return true;
    }
    case Collected::DLExpansion:
        container = FindChild(&message, "DLExpansion", messagesPrefix_);
        if (!container)
            return false;
        // The container itself is the single element, so its attributes stay reachable along with
        // its children.
        NewNodeList().elements.push_back(container);
        return true;
    }
    // Reached by the Items and Folders kinds only; the other cases have returned.
    if (!container)
        return false;
    CResponseNodeList& list = NewNodeList();
    list.taken = taken;
    AppendChildren(*container, list.elements);
    return true;
}
