/*
 * Keeps one contact as a TinyXML tree and reads and changes it through paths such as
 * "NameCollection/Name[1]/GivenName". StepsOf takes a path apart, Find walks it down from the
 * root, and the string, label and delete methods work on the element found. Path steps match by
 * local name, whatever the prefix, while new elements take the prefix of the root. CreateArrayNode
 * hands back the path of its new node, and Properties lists paths of the same form. Construction
 * makes an empty contact and a failed load keeps the present one, so there is a root to start
 * from.
 */
#include "platform/wincontacts/contact_document.h"

#include "platform/text/encoding.h"
#include "platform/text/xml_parse.h"
#include "platform/win32/com_objects.h"
#include "platform/wincontacts/contacts.h"

#include <tinyxml.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace platform::wincontacts {

namespace {

constexpr char kNamespace[] = "http://schemas.microsoft.com/Contact";
constexpr char kCollectionSuffix[] = "Collection";

struct PathStep {
    std::string name;
    int index = 0; // 0: no index
};

// "NameCollection/Name[1]/GivenName" as its steps; empty for a malformed path.
std::vector<PathStep> StepsOf(const std::u16string& path) {
    std::vector<PathStep> steps;
    std::string rest = Utf16ToUtf8(path);
    if (rest.empty())
        return steps;
    std::size_t start = 0;
    // With "<=" a trailing slash yields one more, empty part, which is refused below just as a
    // leading or doubled slash is.
    while (start <= rest.size()) {
        const std::size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos
                                                                          : slash - start);
        PathStep step;
        const std::size_t open = part.find('[');
        if (open != std::string::npos) {
            if (part.back() != ']')
                return {};
            // For "Name[12]", 8 characters with the bracket at 4, this takes two characters from
            // position 5: "12".
            const std::string digits = part.substr(open + 1, part.size() - open - 2);
            // Six digits at most keep stoi within the range of int, and the digit check refuses
            // signs and spaces, which stoi would accept. "[0]" is turned away below because 0
            // stands for no index.
            if (digits.empty() || digits.size() > 6 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return {};
            step.index = std::stoi(digits);
            if (step.index < 1)
                return {};
            part = part.substr(0, open);
        }
        // A step may become the name of a new element, so characters that would break the markup
        // are refused, and so is the colon: the prefix is added by Qualified.
        if (part.empty() || part.find_first_of(":<>&\"' ") != std::string::npos)
            return {};
        step.name = part;
        steps.push_back(step);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return steps;
}

std::string LocalName(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The text must be longer than the ending, so plain "Collection" is no collection; it would
    // leave an empty name for its nodes.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The n-th (from 1) child element of that local name.
TiXmlElement* NthChild(TiXmlElement* parent, const std::string& local, int n) {
    int seen = 0;
    for (TiXmlElement* child = parent->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // The count moves only on a matching name, so siblings of other names do not shift the
        // index.
        if (LocalName(child->ValueStr()) == local && ++seen == n)
            return child;
    }
    return nullptr;
}

std::string TextOf(const TiXmlElement* element) {
    // GetText gives null for an element without leading text, which reads as an empty string here.
    const char* text = element->GetText();
    return text ? text : "";
}

bool HasChildElements(const TiXmlElement* element) {
    return element->FirstChildElement() != nullptr;
}

// Builds a random identifier in the layout of a version 4 UUID: 0x4000 sets the version digit and
// 0x8000 the variant bits, the rest is random. The text has 36 characters and fits the buffer with
// its final null.
std::string NewElementId() {
    static std::mt19937_64 generator{std::random_device{}()};
    const std::uint64_t a = generator();
    const std::uint64_t b = generator();
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                  static_cast<unsigned>(0x4000 | (a & 0x0FFF)),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace

ContactDocument::ContactDocument() { InitNew(); }
ContactDocument::~ContactDocument() = default;

void ContactDocument::InitNew() {
    // A process-wide setting of TinyXML, so it is made again before each parse. With it off, runs
    // of spaces and line breaks inside values are kept.
    TiXmlBase::SetCondenseWhiteSpace(false);
    document_ = std::make_unique<TiXmlDocument>();
    // LinkEndChild takes ownership: nodes made with new here and below are deleted along with the
    // tree.
    document_->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    // Must agree with the prefix written out in the root's name and attributes below, since
    // Qualified builds later elements from it.
    prefix_ = "c:";
    auto* root = new TiXmlElement("c:contact");
    root->SetAttribute("c:Version", "1");
    root->SetAttribute("xmlns:c", kNamespace);
    document_->LinkEndChild(root);
}

HRESULT ContactDocument::LoadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return E_CONTACT_FILE_NOT_FOUND;
    std::ostringstream text;
    text << in.rdbuf();
    return LoadText(text.str());
}

HRESULT ContactDocument::LoadText(const std::string& text) {
    TiXmlBase::SetCondenseWhiteSpace(false);
    // Parsed into a tree of its own. document_ and prefix_ change only after every check has
    // passed, so a refused text leaves the present contact untouched.
    auto document = std::make_unique<TiXmlDocument>();
    if (!platform::ParseXml(*document, text, TIXML_ENCODING_UTF8, kMaxNesting))
        return E_CONTACT_INVALID_DATA;
    TiXmlElement* root = document->RootElement();
    if (!root || LocalName(root->ValueStr()) != "contact")
        return E_CONTACT_INVALID_DATA;
    const std::string& name = root->ValueStr();
    const std::size_t colon = name.find(':');
    // The colon is kept: "c:contact" gives "c:", and a root without prefix gives an empty string,
    // so Qualified can simply join the two.
    prefix_ = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
    document_ = std::move(document);
    return S_OK;
}

std::string ContactDocument::Text() const {
    TiXmlPrinter printer;
    printer.SetIndent("\t");
    printer.SetLineBreak("\r\n");
    document_->Accept(&printer);
    return printer.Str();
}

std::string ContactDocument::Qualified(const std::string& local) const { return prefix_ + local; }

// Returns the element at the path, or null with the reason in `result`. With createLeaf a missing
// last step is added if it has no index; missing parents and array nodes are not made, so
// CreateArrayNode has to come before SetString on a node's fields.
TiXmlElement* ContactDocument::Find(const std::u16string& path, bool createLeaf,
                                    HRESULT& result) const {
    const std::vector<PathStep> steps = StepsOf(path);
    result = E_INVALIDARG;
    if (steps.empty())
        return nullptr;
    TiXmlElement* current = document_->RootElement();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PathStep& step = steps[i];
        const bool last = i + 1 == steps.size();
        // Inside a collection only indexed array nodes; elsewhere no index.
        const bool inCollection = EndsWith(LocalName(current->ValueStr()), kCollectionSuffix);
        // An index is required right below a collection and refused elsewhere:
        // "NameCollection/Name" and "Notes[1]" both end here with E_INVALIDARG.
        if (inCollection != (step.index != 0))
            return nullptr;
        TiXmlElement* next = NthChild(current, step.name, step.index ? step.index : 1);
        if (!next && last && createLeaf && step.index == 0) {
            next = static_cast<TiXmlElement*>(
                current->LinkEndChild(new TiXmlElement(Qualified(step.name))));
        }
        if (!next) {
            // For "NameCollection/Name[3]/GivenName" a missing collection or GivenName is a
            // property not found, while a missing Name[3] in the middle is a path not found.
            result = i == 0 || last ? E_CONTACT_PROPERTY_NOT_FOUND : E_CONTACT_PATH_NOT_FOUND;
            return nullptr;
        }
        current = next;
    }
    result = S_OK;
    return current;
}

HRESULT ContactDocument::GetString(const std::u16string& path, std::u16string& value) const {
    HRESULT result = S_OK;
    const TiXmlElement* element = Find(path, false, result);
    if (!element)
        return result;
    // An element with child elements is a collection or a node, not a string; `value` is left as
    // it was.
    if (HasChildElements(element))
        return E_INVALIDARG;
    value = Utf8ToUtf16(TextOf(element));
    return S_OK;
}

HRESULT ContactDocument::SetString(const std::u16string& path, const std::u16string& value) {
    const std::vector<PathStep> steps = StepsOf(path);
    // Checked before Find is called, as that could already add an element to the tree. Neither an
    // array node nor a collection can hold a string.
    if (steps.empty() || steps.back().index != 0 ||
        EndsWith(steps.back().name, kCollectionSuffix))
        return E_INVALIDARG;
    HRESULT result = S_OK;
    TiXmlElement* element = Find(path, true, result);
    if (!element)
        return result;
    if (HasChildElements(element))
        return E_INVALIDARG;
    // Removes the children but keeps the attributes. An empty value leaves an empty element that
    // GetString reads as an empty string; only DeleteProperty takes the element away.
    element->Clear();
    if (!value.empty())
        element->LinkEndChild(new TiXmlText(Utf16ToUtf8(value)));
    return S_OK;
}

HRESULT ContactDocument::GetLabels(const std::u16string& node,
                                   std::vector<std::u16string>& labels) const {
    // Emptied first, so the caller finds no old labels even when the node is missing. A node
    // without a LabelCollection succeeds with no labels.
    labels.clear();
    HRESULT result = S_OK;
    const TiXmlElement* element = Find(node, false, result);
    if (!element)
        return result;
    const TiXmlElement* collection = element->FirstChildElement(Qualified("LabelCollection"));
    if (!collection)
        return S_OK;
    for (const TiXmlElement* label = collection->FirstChildElement(); label;
         label = label->NextSiblingElement()) {
        if (LocalName(label->ValueStr()) == "Label")
            labels.push_back(Utf8ToUtf16(TextOf(label)));
    }
    return S_OK;
}

HRESULT ContactDocument::SetLabels(const std::u16string& node,
                                   const std::vector<std::u16string>& labels) {
    const std::vector<PathStep> steps = StepsOf(node);
    // Labels are set on array nodes only, so the last step must carry an index.
    if (steps.empty() || steps.back().index == 0)
        return E_INVALIDARG;
    HRESULT result = S_OK;
    TiXmlElement* element = Find(node, false, result);
    if (!element)
        return result;
    // The old labels go as a whole, so the new list replaces them and is not merged. RemoveChild
    // deletes the element, and `old` must not be used after it. An empty list leaves no
    // LabelCollection behind.
    if (TiXmlElement* old = element->FirstChildElement(Qualified("LabelCollection")))
        element->RemoveChild(old);
    if (labels.empty())
        return S_OK;
    auto* collection = new TiXmlElement(Qualified("LabelCollection"));
    for (const std::u16string& text : labels) {
        auto* label = new TiXmlElement(Qualified("Label"));
        label->LinkEndChild(new TiXmlText(Utf16ToUtf8(text)));
        collection->LinkEndChild(label);
    }
    element->LinkEndChild(collection);
    return S_OK;
}

HRESULT ContactDocument::CreateArrayNode(const std::u16string& collectionName,
                                         std::u16string& node) {
    const std::vector<PathStep> steps = StepsOf(collectionName);
    // Just one step, without index and ending in "Collection"; the collection is looked up, or
    // created, directly below the root.
    if (steps.size() != 1 || steps[0].index != 0 ||
        !EndsWith(steps[0].name, kCollectionSuffix))
        return E_INVALIDARG;
    const std::string local = steps[0].name;
    // sizeof counts the final null, hence the 1 taken off: "NameCollection" has 14 characters,
    // less 10 leaves "Name".
    const std::string child = local.substr(0, local.size() - (sizeof kCollectionSuffix - 1));
    TiXmlElement* root = document_->RootElement();
    TiXmlElement* collection = NthChild(root, local, 1);
    if (!collection)
        collection = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement(Qualified(local))));
    auto* element = new TiXmlElement(Qualified(child));
    element->SetAttribute(Qualified("ElementID"), NewElementId());
    collection->LinkEndChild(element);
    // Counted after the new node is linked at the end, so the count is its own index from 1: with
    // two Name nodes present the new one is "NameCollection/Name[3]".
    int index = 0;
    for (TiXmlElement* each = collection->FirstChildElement(); each;
         each = each->NextSiblingElement()) {
        if (LocalName(each->ValueStr()) == child)
            ++index;
    }
    node = Utf8ToUtf16(local + "/" + child + "[" + std::to_string(index) + "]");
    return S_OK;
}

HRESULT ContactDocument::DeleteProperty(const std::u16string& path) {
    HRESULT result = S_OK;
    TiXmlElement* element = Find(path, false, result);
    if (!element)
        return result;
    // A path has at least one step, so the element lies below the root and has a parent. Its whole
    // subtree is deleted with it. In a collection later nodes move up: once Name[1] is gone, the
    // former Name[2] answers to Name[1], and paths kept by a caller no longer fit.
    element->Parent()->RemoveChild(element);
    return S_OK;
}

// Lists, in document order, the simple elements below the root, the array nodes of each collection
// and the simple elements directly inside those nodes. Elements with children of their own, such
// as a filled LabelCollection, are left out, and an empty collection adds nothing.
std::vector<ContactProperty> ContactDocument::Properties() const {
    std::vector<ContactProperty> properties;
    const TiXmlElement* root = document_->RootElement();
    for (const TiXmlElement* top = root->FirstChildElement(); top;
         top = top->NextSiblingElement()) {
        const std::string local = LocalName(top->ValueStr());
        if (!EndsWith(local, kCollectionSuffix)) {
            if (!HasChildElements(top))
                properties.push_back({Utf8ToUtf16(local), CGD_STRING_PROPERTY});
            continue;
        }
        // Counted for each name apart, just as NthChild counts, so that Find leads from a listed
        // node path back to the same node.
        std::map<std::string, int> counts;
        for (const TiXmlElement* node = top->FirstChildElement(); node;
             node = node->NextSiblingElement()) {
            const std::string nodeName = LocalName(node->ValueStr());
            const std::string nodePath =
                local + "/" + nodeName + "[" + std::to_string(++counts[nodeName]) + "]";
            properties.push_back({Utf8ToUtf16(nodePath), CGD_ARRAY_NODE});
            for (const TiXmlElement* leaf = node->FirstChildElement(); leaf;
                 leaf = leaf->NextSiblingElement()) {
                if (HasChildElements(leaf))
                    continue;
                properties.push_back(
                    {Utf8ToUtf16(nodePath + "/" + LocalName(leaf->ValueStr())), CGD_STRING_PROPERTY});
            }
        }
    }
    return properties;
}

} // namespace platform::wincontacts
