/*
 * Writes a profile as line-based text, builds it back, and replays journal blocks of address-book
 * changes over the result. Saving walks the stores with their folder trees, then the address book
 * from its three starting entries, and replaces the file with the finished text. Loading links a
 * node to its parent as it is read, so folders and messages need their container earlier in the
 * file. Address-book records have no such order; RehomeUnreachableEntries places the stragglers at
 * the end. Fields carry no names, so a writer and its reader must agree on their order.
 */
#include "platform/mapi/mapi_profile.h"

#include "platform/files/replacing_file.h"
#include "platform/mapi/profile_state.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

// The file form: one record a line, fields separated by blanks, texts and
// bytes in hexadecimal ("." for none), so no value needs escaping.
//
//   mapi-profile 1
//   name <utf-16le>
//   store <id> <guid> <kind> <default> <counter> <next named id> <root> <subtree>
//   ... properties, standard folders, named properties, folders, messages,
//   address-book entries; see the writer below.

namespace platform::mapi {

namespace {

constexpr const char* kMagic = "mapi-profile";
// LoadProfile compares this for equality and refuses other numbers. Fields have no names and
// values carry a variant index, so a change to either layout needs a new number, or old files
// would be read into the wrong places.
constexpr int kVersion = 1;
constexpr size_t kMaxNesting = 16; // embedded messages inside embedded messages
// Folders and address-book containers are walked recursively: a deeper tree
// than any store keeps is refused before it can exhaust the stack.
constexpr size_t kMaxTreeDepth = 256;
constexpr size_t kFolderIdSize = 46;
constexpr size_t kMessageIdSize = 70;
// An address-book entry's instance key is taken from the end of its id.
constexpr size_t kShortestAddressBookId = 12;

std::string Hex(std::string_view bytes) {
    // An empty value must still yield a token: fields are split at blanks, so writing nothing
    // would make the next field take its place.
    if (bytes.empty())
        return ".";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned, so that bytes from 0x80 up do not shift to a negative index where char is signed:
    // 0xA7 gives 10 and 7, written "a7".
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::string Hex(const EntryIdBytes& bytes) {
    return Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reverses Hex and also takes capital digits. On failure `bytes` may hold the part decoded so far,
// so it has meaning only when the result is true.
bool Unhex(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text == ".")
        return true;
    if (text.size() % 2)
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string Encode(const PropertyData& data) {
    std::ostringstream out;
    // The reader picks the type to parse by this index alone, so the order of the alternatives in
    // PropertyData is part of the file format: moving one would make existing files decode as
    // another type.
    out << data.index();
    std::visit(
        [&out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, LONGLONG>) {
                out << ' ' << value;
            } else if constexpr (std::is_same_v<T, bool>) {
                out << ' ' << (value ? 1 : 0);
            } else if constexpr (std::is_same_v<T, double>) {
                // A double travels as the integer with the same 64 bits, so it comes back exactly,
                // infinities and NaN included: 1.0 is written as 4607182418800017408.
                std::uint64_t bits = 0;
                std::memcpy(&bits, &value, sizeof(bits));
                out << ' ' << bits;
            } else if constexpr (std::is_same_v<T, std::string>) {
                out << ' ' << Hex(value);
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                out << ' ' << Hex(Utf16ToLeBytes(value));
            } else if constexpr (std::is_same_v<T, EntryIdBytes>) {
                out << ' ' << Hex(value);
            } else {
                // The vector alternatives are left: the number of items, then the items. An empty
                // vector is written as 0 and so stays distinct from an empty property, which is
                // the index alone.
                out << ' ' << value.size();
                for (const auto& item : value) {
                    using Item = std::decay_t<decltype(item)>;
                    if constexpr (std::is_same_v<Item, double>) {
                        std::uint64_t bits = 0;
                        std::memcpy(&bits, &item, sizeof(bits));
                        out << ' ' << bits;
                    } else if constexpr (std::is_same_v<Item, std::u16string>) {
                        out << ' ' << Hex(Utf16ToLeBytes(item));
                    } else if constexpr (std::is_same_v<Item, std::string> ||
                                         std::is_same_v<Item, EntryIdBytes>) {
                        out << ' ' << Hex(item);
                    } else {
                        out << ' ' << item;
                    }
                }
            }
        },
        data);
    return out.str();
}

template <typename Item>
bool DecodeItem(std::istringstream& in, Item& item) {
    if constexpr (std::is_same_v<Item, double>) {
        std::uint64_t bits = 0;
        if (!(in >> bits))
            return false;
        std::memcpy(&item, &bits, sizeof(bits));
        return true;
    } else if constexpr (std::is_same_v<Item, std::string> || std::is_same_v<Item, EntryIdBytes> ||
                         std::is_same_v<Item, std::u16string>) {
        std::string token, bytes;
        if (!(in >> token) || !Unhex(token, bytes))
            return false;
        if constexpr (std::is_same_v<Item, std::string>)
            item = bytes;
        else if constexpr (std::is_same_v<Item, EntryIdBytes>)
            item.assign(bytes.begin(), bytes.end());
        else
            item = LeBytesToUtf16(bytes);
        return true;
    } else {
        return static_cast<bool>(in >> item);
    }
}

template <size_t Index = 0>
bool DecodeAlternative(size_t index, std::istringstream& in, PropertyData& data) {
    if constexpr (Index < std::variant_size_v<PropertyData>) {
        // The recursion turns a number read at run time into a type fixed at compile time: index 2
        // passes instances 0 and 1 and is parsed by instance 2. An index past the last alternative
        // ends in the final branch and fails.
        if (index != Index)
            return DecodeAlternative<Index + 1>(index, in, data);
        using T = std::variant_alternative_t<Index, PropertyData>;
        // Filled here and moved into `data` at the end, so a failed parse leaves `data` as it was.
        T value{};
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, bool>) {
            int flag = 0;
            if (!(in >> flag))
                return false;
            value = flag != 0;
        } else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, LONGLONG> ||
                             std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
                             std::is_same_v<T, std::u16string> || std::is_same_v<T, EntryIdBytes>) {
            if (!DecodeItem(in, value))
                return false;
        } else {
            size_t count = 0;
            // At most 1048576 items are accepted, so a damaged count is turned down before the
            // vector starts to grow.
            if (!(in >> count) || count > 1u << 20)
                return false;
            for (size_t i = 0; i < count; ++i) {
                typename T::value_type item{};
                if (!DecodeItem(in, item))
                    return false;
                value.push_back(std::move(item));
            }
        }
        data = std::move(value);
        return true;
    } else {
        return false;
    }
}

// The value shape each known type is held in; a value of another shape
// would make every later conversion of it fail.
bool FitsTag(ULONG tag, const PropertyData& data) {
    // PROP_TYPE takes the low 16 bits of the tag: 0x3001001F has type 0x001F, PT_UNICODE, and must
    // hold a std::u16string. Tag and variant index are parsed separately, so nothing before this
    // point notices when they disagree. An empty value under a listed type is refused as well.
    switch (PROP_TYPE(tag)) {
    case PT_I2:
    case PT_LONG:
    case PT_ERROR:
        return std::holds_alternative<LONG>(data);
    case PT_BOOLEAN:
        return std::holds_alternative<bool>(data);
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
        return std::holds_alternative<double>(data);
    case PT_I8:
    case PT_CURRENCY:
    case PT_SYSTIME:
        return std::holds_alternative<LONGLONG>(data);
    case PT_STRING8:
        return std::holds_alternative<std::string>(data);
    case PT_UNICODE:
        return std::holds_alternative<std::u16string>(data);
    case PT_BINARY:
    case PT_CLSID:
        return std::holds_alternative<EntryIdBytes>(data);
    case PT_MV_LONG:
        return std::holds_alternative<std::vector<LONG>>(data);
    case PT_MV_DOUBLE:
        return std::holds_alternative<std::vector<double>>(data);
    case PT_MV_I8:
    case PT_MV_SYSTIME:
        return std::holds_alternative<std::vector<LONGLONG>>(data);
    case PT_MV_STRING8:
        return std::holds_alternative<std::vector<std::string>>(data);
    case PT_MV_UNICODE:
        return std::holds_alternative<std::vector<std::u16string>>(data);
    case PT_MV_BINARY:
        return std::holds_alternative<std::vector<EntryIdBytes>>(data);
    // Types not listed pass in whatever shape they came, so an unfamiliar property does not cost
    // the whole profile.
    default:
        return true;
    }
}

bool Decode(std::istringstream& in, Property& property) {
    std::string tag;
    size_t index = 0;
    // Eight hexadecimal digits fill a 32-bit tag; a longer token could parse where unsigned long
    // has 64 bits and then lose its upper half in the cast.
    if (!(in >> tag >> index) || tag.size() > 8)
        return false;
    try {
        property.tag = static_cast<ULONG>(std::stoul(tag, nullptr, 16));
    } catch (...) {
        return false;
    }
    return DecodeAlternative(index, in, property.data) && FitsTag(property.tag, property.data);
}

std::string PropertyLine(const Property& property) {
    std::ostringstream out;
    // The tag is written without leading zeros, so 0x0037001F becomes "37001f", and Decode reads
    // it in base 16. Encode formats in a stream of its own, so the base set here does not reach
    // the values.
    out << "p " << std::hex << property.tag << std::dec << ' ' << Encode(property.data);
    return out.str();
}

std::string GuidHex(const GUID& guid) {
    // The bytes as they lie in memory, not the usual printed form: on a little-endian machine the
    // first three parts appear byte-reversed. GuidFrom copies them back the same way.
    return Hex(std::string_view(reinterpret_cast<const char*>(&guid), sizeof(GUID)));
}

bool GuidFrom(const std::string& text, GUID& guid) {
    std::string bytes;
    if (!Unhex(text, bytes) || bytes.size() != sizeof(GUID))
        return false;
    std::memcpy(&guid, bytes.data(), sizeof(GUID));
    return true;
}

std::string KeyHex(const IdKey& key) {
    return Hex(std::string_view(key));
}

void WriteBag(std::ostream& out, const PropertyBag& bag) {
    // The count closes the line the caller has begun, so a caller must leave its record open with
    // a blank at the end and can add no field after it. LineReader::Bag relies on this: it takes
    // the count from the rest of that record and the properties from the lines below.
    out << bag.size() << '\n';
    for (const auto& [id, property] : bag)
        out << PropertyLine(property) << '\n';
}

void WriteMessageData(std::ostream& out, const MessageData& data) {
    out << "data " << data.nextRowId << ' ' << data.nextAttachNumber << ' ' << (data.bodyFromHtml ? 1 : 0)
        << ' ' << data.recipients.size() << ' ' << data.attachments.size() << ' ';
    WriteBag(out, data.props);
    for (const auto& recipient : data.recipients) {
        out << "recipient ";
        WriteBag(out, recipient);
    }
    for (const auto& [number, attachment] : data.attachments) {
        out << "attachment " << number << ' ' << (attachment.embedded ? 1 : 0) << ' ';
        WriteBag(out, attachment.props);
        // An embedded message follows its attachment's properties at once, before the next
        // attachment, and may carry attachments of its own. The reader expects its "data" line
        // exactly there when the flag on the attachment line is 1.
        if (attachment.embedded)
            WriteMessageData(out, *attachment.embedded);
    }
}

// Reads from a stream it does not own and holds no line back between calls. That lets LoadProfile
// and ReadJournalBlock take top-level lines from the same stream with getline, while this class
// takes the lines belonging to a record.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}

    // The next line as a stream of fields whose first field is `kind`.
    bool Next(const std::string& kind, std::istringstream& fields) {
        std::string line;
        if (!std::getline(in_, line))
            return false;
        // str() replaces the text but not the state flags; a stream that had reached the end of
        // its former line would refuse further reads without clear().
        fields.clear();
        fields.str(line);
        std::string first;
        return (fields >> first) && first == kind;
    }

    bool Bag(std::istringstream& fields, PropertyBag& bag) {
        size_t count = 0;
        if (!(fields >> count))
            return false;
        // Nothing is reserved for the count, so a damaged, huge one fails at the first line that
        // is not a property.
        for (size_t i = 0; i < count; ++i) {
            std::istringstream line;
            Property property;
            if (!Next("p", line) || !Decode(line, property))
                return false;
            PutProperty(bag, std::move(property));
        }
        return true;
    }

    // Reads in the order WriteMessageData writes, with `fields` standing just behind the word
    // "data". `depth` is 0 for a folder's message and grows by one per embedding, so 16 levels are
    // accepted and the seventeenth is refused, which bounds the recursion.
    bool MessageData(std::istringstream& fields, mapi::MessageData& data, size_t depth) {
        if (depth > kMaxNesting)
            return false;
        size_t recipients = 0, attachments = 0;
        int fromHtml = 0;
        if (!(fields >> data.nextRowId >> data.nextAttachNumber >> fromHtml >> recipients >> attachments))
            return false;
        data.bodyFromHtml = fromHtml != 0;
        if (!Bag(fields, data.props))
            return false;
        for (size_t i = 0; i < recipients; ++i) {
            std::istringstream line;
            PropertyBag bag;
            if (!Next("recipient", line) || !Bag(line, bag))
                return false;
            data.recipients.push_back(std::move(bag));
        }
        for (size_t i = 0; i < attachments; ++i) {
            std::istringstream line;
            LONG number = 0;
            int embedded = 0;
            AttachmentData attachment;
            if (!Next("attachment", line) || !(line >> number >> embedded) || !Bag(line, attachment.props))
                return false;
            if (embedded) {
                std::istringstream inner;
                attachment.embedded = std::make_shared<mapi::MessageData>();
                if (!Next("data", inner) || !MessageData(inner, *attachment.embedded, depth + 1))
                    return false;
            }
            data.attachments[number] = std::move(attachment);
        }
        return true;
    }

private:
    std::istream& in_;
};

// Levels above a node, following `parentOf` until a node has no parent.
template <typename Node>
size_t DepthOf(const std::map<IdKey, Node>& nodes, IdKey key) {
    // The count includes the node itself: a missing key gives 0, a top node 1, its child 2. The
    // bound ends the walk at 257 when parents form a loop, which address-book records can do
    // because a parent may be read after its child. Callers refuse a new node when its parent
    // already gives 256 or more.
    size_t depth = 0;
    for (auto found = nodes.find(key); found != nodes.end() && depth <= kMaxTreeDepth;
         found = nodes.find(found->second.parent))
        ++depth;
    return depth;
}

// Every store's root, top folder and standard folders are folders of that store.
bool StoresAreWhole(ProfileState& state) {
    // Must run after the last record, since a store's line comes before its folders. `ipmSubtree`
    // may be empty, `root` may not, and a folder of another store counts as missing.
    for (const auto& [key, store] : state.stores) {
        auto ofStore = [&](const IdKey& folder) {
            const FolderNode* node = state.FindFolder(folder);
            return node && node->store == key;
        };
        if (!ofStore(store.root) || (!store.ipmSubtree.empty() && !ofStore(store.ipmSubtree)))
            return false;
        for (const auto& [which, folder] : store.standardFolders)
            if (!ofStore(folder))
                return false;
    }
    return true;
}

// A record no container of the tree reaches would be dropped by the next save:
// the highest one of each such branch (whose container is gone, or that sits
// in a loop of containers) is moved to the personal address book, the branch
// under it coming along. False when no container can take them.
bool RehomeUnreachableEntries(ProfileState& state) {
    std::set<IdKey> reached;
    // Marks a branch with a list of pending keys instead of recursion. A key enters `reached`
    // before its lists are followed and is skipped the next time, so loops and doubly listed keys
    // cannot keep the walk going.
    const auto reach = [&](std::vector<IdKey> pending) {
        while (!pending.empty()) {
            const IdKey key = pending.back();
            pending.pop_back();
            const AddressBookNode* node = state.FindAddressBookEntry(key);
            if (!node || !reached.insert(key).second)
                continue;
            pending.insert(pending.end(), node->children.begin(), node->children.end());
            pending.insert(pending.end(), node->entries.begin(), node->entries.end());
        }
    };
    // The same three starting points SaveProfile writes from, so what is reached here is what a
    // save would write.
    reach({state.addressBookRoot, state.mailUserTemplate, state.distListTemplate});
    const IdKey top = reached.count(state.personalAddressBook) ? state.personalAddressBook : state.addressBookRoot;
    // The loop changes nodes and their lists but adds or removes no map entry, so the iterator
    // stays valid while branches move.
    for (const auto& [first, unused] : state.addressBook) {
        // One pass may not be enough, since a record read before its container is in no list. Say
        // A names B as parent, B names a missing C, and A was read first: the first pass climbs to
        // B and moves it to `top`; the second finds B reached, stops at A and enters it in B's
        // list. A pass marks at least the record it placed, so the loop ends.
        while (!reached.count(first)) {
            // Up to the highest record of the branch that is still out of reach.
            IdKey key = first;
            // Detects loops of parents. With A and B as each other's parent and the climb starting
            // at A, it goes to B, finds A already walked and stops, so B is the one moved out.
            std::set<IdKey> walked{key};
            for (;;) {
                const IdKey& parent = state.addressBook.at(key).parent;
                if (!state.FindAddressBookEntry(parent) || reached.count(parent) || !walked.insert(parent).second)
                    break;
                key = parent;
            }
            AddressBookNode& moved = state.addressBook.at(key);
            // A container named later in the file than its record still takes it.
            AddressBookNode* home = state.FindAddressBookEntry(moved.parent);
            // A reached container keeps its record: the key is entered in its list and the parent
            // stays unchanged. A parent that is missing, out of reach or not a container sends the
            // record to `top`.
            if (!home || !reached.count(moved.parent) || home->kind != AddressBookKind::Container) {
                home = state.FindAddressBookEntry(top);
                if (!home || !reached.count(top) || home->kind != AddressBookKind::Container)
                    return false;
                // The old parent may still list the key, as in a loop; left there, the record
                // would hang in two places.
                if (AddressBookNode* old = state.FindAddressBookEntry(moved.parent)) {
                    std::erase(old->children, key);
                    std::erase(old->entries, key);
                }
                moved.parent = top;
                // Noted only when the parent changed; entering a record in the list of the
                // container it already names does not count as a move.
                state.rehomedAddressBookEntries.push_back(key);
            }
            (moved.kind == AddressBookKind::Container ? home->children : home->entries).push_back(key);
            reach({key});
        }
    }
    return true;
}

bool KeyFrom(std::istringstream& fields, IdKey& key) {
    // A "." succeeds with an empty key, which is how a folder without a parent is stored; whether
    // empty is acceptable is for the caller to decide.
    std::string token;
    return (fields >> token) && Unhex(token, key);
}

void WriteFolderTree(std::ostream& out, ProfileState& state, const IdKey& key) {
    // A folder's record precedes its messages and child folders, because LoadProfile refuses those
    // whose container it has not read yet. Listed keys that lead to no node are passed over.
    const FolderNode* folder = state.FindFolder(key);
    if (!folder)
        return;
    out << "folder " << KeyHex(key) << ' ' << KeyHex(folder->store) << ' ' << KeyHex(folder->parent) << ' '
        << (folder->standard ? 1 : 0) << ' ';
    WriteBag(out, folder->props);
    for (const auto& messageKey : folder->messages) {
        const MessageNode* message = state.FindMessage(messageKey);
        if (!message)
            continue;
        out << "message " << KeyHex(messageKey) << ' ' << KeyHex(message->store) << ' '
            << KeyHex(message->folder) << '\n';
        WriteMessageData(out, *message->data);
    }
    for (const auto& child : folder->children)
        WriteFolderTree(out, state, child);
}

void WriteAddressBookRecord(std::ostream& out, const IdKey& key, const AddressBookNode& node) {
    // Children and entries are not written, since the reader rebuilds both lists from the parent
    // keys. The members stand ahead of the property count because WriteBag ends the line.
    out << "ab " << KeyHex(key) << ' ' << int(node.kind) << ' ' << KeyHex(node.parent) << ' '
        << (node.inSearchPath ? 1 : 0) << ' ' << int(node.templateOf) << ' ' << node.members.size();
    for (const auto& member : node.members)
        out << ' ' << Hex(member);
    out << ' ';
    WriteBag(out, node.props);
}

// `written` keeps a key that a container lists twice (a deleted entry's
// key not yet swept, taken again by a new entry) to one record.
void WriteAddressBookTree(std::ostream& out, ProfileState& state, const IdKey& key, std::set<IdKey>& written) {
    const AddressBookNode* node = state.FindAddressBookEntry(key);
    // The set also ends the recursion if containers form a loop.
    if (!node || !written.insert(key).second)
        return;
    WriteAddressBookRecord(out, key, *node);
    for (const auto& child : node->children)
        WriteAddressBookTree(out, state, child, written);
    for (const auto& entry : node->entries)
        WriteAddressBookTree(out, state, entry, written);
}

void WriteAddressBookHeader(std::ostream& out, const ProfileState& state) {
    // The header stays on one line, search path included, so a journal block can keep it as a
    // single string and apply it later.
    out << "addressbook " << state.addressBookCounter << ' ' << KeyHex(state.addressBookRoot) << ' '
        << KeyHex(state.personalAddressBook) << ' ' << KeyHex(state.mailUserTemplate) << ' '
        << KeyHex(state.distListTemplate) << ' ' << state.searchPath.size();
    for (const auto& key : state.searchPath)
        out << ' ' << KeyHex(key);
    out << '\n';
}

bool ReadAddressBookHeader(std::istringstream& fields, ProfileState& state) {
    // The state is filled field by field, so a failure leaves it half changed. LoadProfile then
    // drops the state, and ApplyHeader reads into a scratch one.
    size_t pathSize = 0;
    if (!(fields >> state.addressBookCounter) || !KeyFrom(fields, state.addressBookRoot) ||
        !KeyFrom(fields, state.personalAddressBook) || !KeyFrom(fields, state.mailUserTemplate) ||
        !KeyFrom(fields, state.distListTemplate) || !(fields >> pathSize))
        return false;
    state.searchPath.clear();
    for (size_t i = 0; i < pathSize; ++i) {
        IdKey key;
        if (!KeyFrom(fields, key))
            return false;
        state.searchPath.push_back(key);
    }
    return true;
}

// One "ab" record and its property lines, checked in itself; where it
// stands in the tree is the caller's to check.
bool ReadAddressBookRecord(std::istringstream& fields, LineReader& reader, IdKey& key, AddressBookNode& node) {
    int nodeKind = 0, inPath = 0, templateOf = 0;
    size_t members = 0;
    // The chain reads the fields in the order they were written. Ranges are checked while the
    // values are still ints, so the casts below receive just 0 to 3.
    if (!KeyFrom(fields, key) || !(fields >> nodeKind) || !KeyFrom(fields, node.parent) ||
        !(fields >> inPath >> templateOf >> members) || nodeKind < 0 || nodeKind > 3 || templateOf < 0 ||
        templateOf > 3)
        return false;
    for (size_t i = 0; i < members; ++i) {
        std::string token, member;
        if (!(fields >> token) || !Unhex(token, member))
            return false;
        node.members.emplace_back(member.begin(), member.end());
    }
    if (!reader.Bag(fields, node.props) || key.size() < kShortestAddressBookId)
        return false;
    node.id = BytesOf(key);
    node.kind = static_cast<AddressBookKind>(nodeKind);
    node.inSearchPath = inPath != 0;
    node.templateOf = static_cast<AddressBookKind>(templateOf);
    return true;
}

std::vector<IdKey>& ListOf(AddressBookNode& parent, const AddressBookNode& node) {
    // The list depends on the node's kind, so a node must be taken out of its parent's list under
    // its old kind before that kind changes.
    return node.kind == AddressBookKind::Container ? parent.children : parent.entries;
}

} // namespace

bool SaveProfile(const ProfileBuilder& profile, const std::filesystem::path& file) {
    ProfileState& state = *profile.State();
    std::ostringstream out;
    out << kMagic << ' ' << kVersion << '\n';
    out << "name " << Hex(Utf16ToLeBytes(state.name)) << '\n';
    // storeOrder sets the order of the records, and LoadProfile rebuilds it from them; the map is
    // not used for this. at() throws if a listed store is not there.
    for (const auto& storeKey : state.storeOrder) {
        const StoreNode& store = state.stores.at(storeKey);
        out << "store " << KeyHex(storeKey) << ' ' << GuidHex(store.guid) << ' ' << int(store.kind) << ' '
            << (store.isDefault ? 1 : 0) << ' ' << store.counter << ' ' << store.nextNamedId << ' '
            << KeyHex(store.root) << ' ' << KeyHex(store.ipmSubtree) << ' ' << store.standardFolders.size()
            << ' ' << store.named.size() << ' ';
        WriteBag(out, store.props);
        for (const auto& [which, folder] : store.standardFolders)
            out << "standard " << int(which) << ' ' << KeyHex(folder) << '\n';
        for (const auto& [name, id] : store.named)
            out << "named " << id << ' ' << GuidHex(name.set) << ' ' << name.kind << ' ' << name.id << ' '
                << Hex(Utf16ToLeBytes(name.name)) << '\n';
        // The two groups above must directly follow the store's properties, since the reader takes
        // them by count. The folders come after them and need the store to be known already.
        WriteFolderTree(out, state, store.root);
    }
    WriteAddressBookHeader(out, state);
    // Shared by the three walks, so a template that also hangs below the root is written once.
    std::set<IdKey> written;
    WriteAddressBookTree(out, state, state.mailUserTemplate, written);
    WriteAddressBookTree(out, state, state.distListTemplate, written);
    WriteAddressBookTree(out, state, state.addressBookRoot, written);
    out << "end\n";
    return platform::ReplaceFileContents(file, out.str()) == platform::ReplacingFile::Outcome::Done;
}

// Returns null for a file that cannot be opened as well as for one that fails a check; a partly
// read profile is not handed out.
std::shared_ptr<ProfileState> LoadProfile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    auto state = std::make_shared<ProfileState>();
    LineReader reader(in);
    std::istringstream fields;
    int version = 0;
    if (!reader.Next(kMagic, fields) || !(fields >> version) || version != kVersion)
        return nullptr;
    std::string token, bytes;
    if (!reader.Next("name", fields) || !(fields >> token) || !Unhex(token, bytes))
        return nullptr;
    state->name = LeBytesToUtf16(bytes);

    std::string line;
    // Takes the top-level records, while `reader` consumes the lines belonging to them from the
    // same stream, so an iteration starts at the next top-level record. An empty line or an
    // unknown kind ends in a null result.
    while (std::getline(in, line)) {
        fields = std::istringstream(line);
        std::string kind;
        fields >> kind;
        // Checks across records wait until here because they need the complete set. Lines after
        // "end" are not read.
        if (kind == "end")
            return StoresAreWhole(*state) && RehomeUnreachableEntries(*state) ? state : nullptr;
        if (kind == "store") {
            IdKey key, root, subtree;
            std::string guid;
            int storeKind = 0, isDefault = 0;
            size_t standards = 0, named = 0;
            StoreNode store;
            // Fields are read in the order SaveProfile writes them, with the bag last because it
            // moves on to the following lines. A kind outside 0 to 2 or a store key seen before
            // ends the load.
            if (!KeyFrom(fields, key) || !(fields >> guid) || !GuidFrom(guid, store.guid) ||
                !(fields >> storeKind >> isDefault >> store.counter >> store.nextNamedId) ||
                !KeyFrom(fields, root) || !KeyFrom(fields, subtree) || !(fields >> standards >> named) ||
                storeKind < 0 || storeKind > 2 || state->stores.count(key) || !reader.Bag(fields, store.props))
                return nullptr;
            store.id = BytesOf(key);
            store.kind = static_cast<StoreKind>(storeKind);
            store.isDefault = isDefault != 0;
            store.root = root;
            store.ipmSubtree = subtree;
            for (size_t i = 0; i < standards; ++i) {
                std::istringstream standard;
                int which = 0;
                IdKey folder;
                if (!reader.Next("standard", standard) || !(standard >> which) || !KeyFrom(standard, folder))
                    return nullptr;
                store.standardFolders[static_cast<StandardFolder>(which)] = folder;
            }
            for (size_t i = 0; i < named; ++i) {
                std::istringstream record;
                ULONG id = 0;
                std::string set, name, nameBytes;
                NamedKey nameKey;
                if (!reader.Next("named", record) || !(record >> id >> set) || !GuidFrom(set, nameKey.set) ||
                    !(record >> nameKey.kind >> nameKey.id >> name) || !Unhex(name, nameBytes))
                    return nullptr;
                nameKey.name = LeBytesToUtf16(nameBytes);
                // One id per name and one name per id, or two names would share values.
                if (store.named.count(nameKey) || store.namedById.count(id))
                    return nullptr;
                // The file holds just the map from name to id; the reverse map is filled here
                // along with it.
                store.named[nameKey] = id;
                store.namedById[id] = nameKey;
            }
            state->stores.emplace(key, std::move(store));
            state->storeOrder.push_back(key);
            continue;
        }
        if (kind == "folder") {
            FolderNode folder;
            IdKey key;
            int standard = 0;
            if (!KeyFrom(fields, key) || !KeyFrom(fields, folder.store) || !KeyFrom(fields, folder.parent) ||
                !(fields >> standard) || !reader.Bag(fields, folder.props))
                return nullptr;
            // A folder named twice would become a child of itself.
            if (key.size() != kFolderIdSize || state->folders.count(key) || !state->FindStore(folder.store))
                return nullptr;
            folder.id = BytesOf(key);
            folder.standard = standard != 0;
            // An empty parent marks a top folder; another parent key must name a folder already
            // read, in the same store. This order rules out loops, since a folder can hang only
            // below one that was there before it. With the depth check, a branch is at most 256
            // folders deep.
            if (FolderNode* parent = state->FindFolder(folder.parent)) {
                if (parent->store != folder.store || DepthOf(state->folders, folder.parent) >= kMaxTreeDepth)
                    return nullptr;
                parent->children.push_back(key);
            } else if (!folder.parent.empty()) {
                return nullptr;
            }
            state->folders.emplace(key, std::move(folder));
            continue;
        }
        if (kind == "message") {
            MessageNode message;
            IdKey key;
            std::istringstream data;
            message.data = std::make_shared<MessageData>();
            if (!KeyFrom(fields, key) || !KeyFrom(fields, message.store) || !KeyFrom(fields, message.folder) ||
                !reader.Next("data", data) || !reader.MessageData(data, *message.data, 0))
                return nullptr;
            FolderNode* folder = state->FindFolder(message.folder);
            if (!folder || folder->store != message.store || key.size() != kMessageIdSize ||
                state->messages.count(key))
                return nullptr;
            folder->messages.push_back(key);
            message.id = BytesOf(key);
            state->messages.emplace(key, std::move(message));
            continue;
        }
        if (kind == "addressbook") {
            if (!ReadAddressBookHeader(fields, *state))
                return nullptr;
            continue;
        }
        if (kind == "ab") {
            AddressBookNode node;
            IdKey key;
            if (!ReadAddressBookRecord(fields, reader, key, node) || state->addressBook.count(key) ||
                DepthOf(state->addressBook, node.parent) >= kMaxTreeDepth)
                return nullptr;
            // Unlike with folders, an unknown parent is no error: the entry stays out of the lists
            // until RehomeUnreachableEntries enters it in its container or moves it.
            if (AddressBookNode* parent = state->FindAddressBookEntry(node.parent))
                ListOf(*parent, node).push_back(key);
            if (!node.members.empty())
                state->memberHolders.insert(key);
            state->addressBook.emplace(key, std::move(node));
            continue;
        }
        return nullptr;
    }
    return nullptr; // no end record: a cut file
}

namespace {

// A block of the address book's journal: the address book's header record,
// then the changed records whole ("ab") or their removal ("gone").
struct JournalBlock {
    // Kept as text until the whole block has parsed; if a block has two headers, the later one
    // counts.
    std::optional<std::string> header;
    std::vector<std::pair<IdKey, std::optional<AddressBookNode>>> records; // nullopt: removed
};

// Brings one journal record into the tree. Records carry no child lists, so these are taken over
// from the node being replaced; without that, a changed container would lose its contents.
void ApplyRecord(ProfileState& state, const IdKey& key, std::optional<AddressBookNode> record) {
    AddressBookNode* old = state.FindAddressBookEntry(key);
    // An entry that is removed, or whose parent or kind changed, is first taken from its old
    // parent's list, which is found by the old values. An entry changed in other ways is
    // overwritten in place further down and keeps its position.
    if (old && (!record || old->parent != record->parent || old->kind != record->kind)) {
        if (AddressBookNode* parent = state.FindAddressBookEntry(old->parent))
            std::erase(ListOf(*parent, *old), key);
        if (!record) {
            // Nodes below a removed container stay in the map with a parent that is gone;
            // RehomeUnreachableEntries finds them a place after the last block.
            state.addressBook.erase(key);
            return;
        }
        record->children = std::move(old->children);
        record->entries = std::move(old->entries);
        state.addressBook.erase(key);
        // The erase has destroyed the node; null sends the record through the insertion at the
        // end, like a new entry.
        old = nullptr;
    }
    if (!record)
        return;
    if (!record->members.empty())
        state.memberHolders.insert(key);
    if (old) {
        record->children = std::move(old->children);
        record->entries = std::move(old->entries);
        *old = std::move(*record);
        return;
    }
    if (AddressBookNode* parent = state.FindAddressBookEntry(record->parent))
        ListOf(*parent, *record).push_back(key);
    state.addressBook.emplace(key, std::move(*record));
}

// Parses a whole block without touching a profile, so damage near its end cannot leave its first
// records applied. An empty text is a valid block without records.
bool ReadJournalBlock(const std::string& text, JournalBlock& block) {
    std::istringstream in(text);
    LineReader reader(in);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "addressbook") {
            block.header = line;
            continue;
        }
        if (kind == "gone") {
            IdKey key;
            if (!KeyFrom(fields, key))
                return false;
            block.records.emplace_back(std::move(key), std::nullopt);
            continue;
        }
        IdKey key;
        AddressBookNode node;
        if (kind != "ab" || !ReadAddressBookRecord(fields, reader, key, node))
            return false;
        block.records.emplace_back(std::move(key), std::move(node));
    }
    return true;
}

bool ApplyHeader(const std::string& line, ProfileState& state) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    // A scratch state takes the fields first, so a header that breaks off half way leaves the real
    // one as it was.
    ProfileState read;
    if (!ReadAddressBookHeader(fields, read))
        return false;
    state.addressBookCounter = read.addressBookCounter;
    state.addressBookRoot = read.addressBookRoot;
    state.personalAddressBook = read.personalAddressBook;
    state.mailUserTemplate = read.mailUserTemplate;
    state.distListTemplate = read.distListTemplate;
    state.searchPath = read.searchPath;
    return true;
}

} // namespace

std::string AddressBookChangesBlock(const ProfileBuilder& profile) {
    ProfileState& state = *profile.State();
    std::ostringstream out;
    WriteAddressBookHeader(out, state);
    // Entries are described by their present state, not by the steps that led there: a key with a
    // node gives a full record, a key without one a "gone" line. The set of changed keys is not
    // cleared here.
    for (const IdKey& key : state.changedAddressBookEntries) {
        if (const AddressBookNode* node = state.FindAddressBookEntry(key))
            WriteAddressBookRecord(out, key, *node);
        else
            out << "gone " << KeyHex(key) << '\n';
    }
    return out.str();
}

std::shared_ptr<ProfileState> LoadProfile(const std::filesystem::path& file,
                                          const std::vector<std::string>& changes) {
    auto state = LoadProfile(file);
    if (!state)
        return nullptr;
    // Blocks apply in the order given, so for an entry found in several of them the last record
    // wins. A block that fails leaves the effect of those before it in place.
    for (const std::string& text : changes) {
        JournalBlock block;
        if (!ReadJournalBlock(text, block) || (block.header && !ApplyHeader(*block.header, *state))) {
            // Nobody reads past this block: the next change goes into the
            // file whole, never into a block after it.
            state->addressBookUnsaved = true;
            break;
        }
        for (auto& [key, record] : block.records)
            ApplyRecord(*state, key, std::move(record));
    }
    // Rehoming runs again although the plain load has done it once, since blocks can remove
    // containers, close loops or bring a child ahead of its parent.
    return RehomeUnreachableEntries(*state) ? state : nullptr;
}

} // namespace platform::mapi
