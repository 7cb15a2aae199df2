/*
 * Turns a tree of directory and file nodes, with a queue entry in each file node, into a binary
 * stream and back. Serialize works from the top down: a node writes its head and fields, a
 * directory then its children in order, and ReadNode rebuilds the tree by the same recursion.
 * Nothing in the stream names or sizes the fields, so reads must match writes in order and width.
 * Short transfers and damaged records end in a QuillonException.
 */
#include "kessaro_crawler/crawler/queue_state_stream.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"

#include <bit>

namespace tvn::crawler {

// Values are copied to and from memory as they are, with no byte swapping, so the host's order is
// the stream's order.
static_assert(std::endian::native == std::endian::little, "the stream is little-endian");

void WriteStreamBytes(FlapFiles::CFileBase& file, const void* data, std::uint64_t size) {
    if (file.Write(data, size) != size)
        throw QuillonException(u"Error writing data");
}

void ReadStreamBytes(FlapFiles::CFileBase& file, void* data, std::uint64_t size) {
    if (file.Read(data, size) != size)
        throw QuillonException(u"Error reading data");
}

void WriteString(FlapFiles::CFileBase& file, std::u16string_view text) {
    // The count includes the zero unit: "ab" is written as 3, an empty text as 1.
    WriteStreamValue(file, static_cast<std::int32_t>(text.size() + 1));
    // An empty view may have no data at all.
    if (!text.empty())
        WriteStreamBytes(file, text.data(), text.size() * sizeof(char16_t));
    WriteStreamValue(file, char16_t{0});
}

std::u16string ReadString(FlapFiles::CFileBase& file) {
    const auto count = ReadStreamValue<std::int32_t>(file);
    // Nothing after the count is consumed here; an empty text from WriteString has count 1 and
    // takes the longer way below.
    if (count <= 0)
        return {};
    // Widened before multiplying: 0x7fffffff units are 4294967294 bytes, more than 32 signed bits
    // hold.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(char16_t);
    // Checked before anything is allocated: a hostile count cannot ask for
    // more memory than the stream holds.
    const std::int64_t remaining = file.GetRemaining();
    if (remaining < 0 || bytes > static_cast<std::uint64_t>(remaining))
        throw QuillonException(u"Error reading data");
    std::u16string text(static_cast<std::size_t>(count), u'\0');
    ReadStreamBytes(file, text.data(), bytes);
    // Drops the terminator that was read along with the text, or cuts earlier at an inner zero.
    // The stream has still moved on by the full count.
    text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
    return text;
}

namespace {

constexpr char ClassDirectory = 'd';
constexpr char ClassFile = 'c';
constexpr char ClassEntry = 'e';
// The smallest node record: class byte, reserved word, empty name, crawled
// byte and child count.
constexpr std::int64_t SmallestNodeRecord = 1 + 4 + 6 + 1 + 4;

void WriteRecordHead(FlapFiles::CFileBase& file, char classByte) {
    WriteStreamValue(file, classByte);
    WriteStreamValue(file, std::int32_t{0});
}

// An absent text and an empty one look the same in the stream, and both read back as null.
void WriteOptionalString(FlapFiles::CFileBase& file, const std::unique_ptr<std::u16string>& text) {
    WriteString(file, text ? std::u16string_view(*text) : std::u16string_view());
}

std::unique_ptr<std::u16string> ReadOptionalString(FlapFiles::CFileBase& file) {
    std::u16string text = ReadString(file);
    if (text.empty())
        return nullptr;
    return std::make_unique<std::u16string>(std::move(text));
}

// The root has depth 0, so a tree may have MaxStreamDepth + 1 levels. The check comes before any
// read and bounds the recursion. When a deeper call throws, the unique_ptrs release the part
// already built.
std::unique_ptr<PathNode> ReadNodeAt(FlapFiles::CFileBase& file, int depth) {
    if (depth > MaxStreamDepth)
        throw QuillonException(u"Error reading data");
    const char classByte = ReadStreamValue<char>(file);
    if (classByte != ClassDirectory && classByte != ClassFile)
        throw QuillonException(u"Error deserializing stream. Invalid class ID");
    ReadStreamValue<std::int32_t>(file); // reserved
    const std::u16string name = ReadString(file);
    if (classByte == ClassFile) {
        auto node = PathNode::Make<PathNodeFile>(name);
        node->entry = ReadEntry(file);
        return node;
    }
    auto node = PathNode::Make<PathNodeDirectory>(name);
    node->crawled = ReadStreamValue<std::uint8_t>(file) != 0;
    const auto count = ReadStreamValue<std::int32_t>(file);
    // A count the rest of the stream cannot hold is damage, found before the
    // loop runs.
    if (count < 0 || count > file.GetRemaining() / SmallestNodeRecord)
        throw QuillonException(u"Error reading data");
    // The node stays at its address when the unique_ptr is returned, so the parent pointers of the
    // children remain valid.
    PathNode* parent = node.get();
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<PathNode> child = ReadNodeAt(file, depth + 1);
        child->parent = parent;
        PathNode::AddChild(parent, std::move(child));
    }
    return node;
}

} // namespace

// The field order here is the format and must change together with ReadEntry. Widths come from the
// members' declared types, while ReadEntry spells them out.
void WriteEntry(FlapFiles::CFileBase& file, const FileQueueEntry& entry) {
    WriteRecordHead(file, ClassEntry);
    WriteOptionalString(file, entry.path);
    WriteOptionalString(file, entry.checksum);
    WriteStreamValue(file, entry.lastWriteTime);
    WriteStreamValue(file, entry.lastFailedAttempt);
    WriteStreamValue(file, entry.queuedTime);
    WriteStreamValue(file, entry.fileSize);
    WriteStreamValue(file, entry.priority);
    WriteStreamValue(file, entry.resultCode);
    WriteStreamValue(file, entry.resultRepeat);
    WriteStreamValue(file, entry.flags);
}

FileQueueEntry ReadEntry(FlapFiles::CFileBase& file) {
    const char classByte = ReadStreamValue<char>(file);
    if (classByte != ClassEntry)
        throw QuillonException(u"Error deserializing stream. Invalid class ID");
    ReadStreamValue<std::int32_t>(file); // reserved
    FileQueueEntry entry;
    entry.path = ReadOptionalString(file);
    entry.checksum = ReadOptionalString(file);
    entry.lastWriteTime = ReadStreamValue<std::uint64_t>(file);
    entry.lastFailedAttempt = ReadStreamValue<std::uint64_t>(file);
    entry.queuedTime = ReadStreamValue<std::uint64_t>(file);
    entry.fileSize = ReadStreamValue<std::int64_t>(file);
    entry.priority = ReadStreamValue<float>(file);
    entry.resultCode = ReadStreamValue<std::uint8_t>(file);
    entry.resultRepeat = ReadStreamValue<std::int8_t>(file);
    entry.flags = ReadStreamValue<std::uint8_t>(file);
    return entry;
}

std::unique_ptr<PathNode> ReadNode(FlapFiles::CFileBase& file) { return ReadNodeAt(file, 0); }

// The base has no record of its own. A node kind used as a child must override this, because its
// parent includes it in the child count.
void PathNode::Serialize(FlapFiles::CFileBase&) const {}

void PathNodeDirectory::Serialize(FlapFiles::CFileBase& file) const {
    WriteRecordHead(file, ClassDirectory);
    WriteString(file, name);
    WriteStreamValue(file, static_cast<std::uint8_t>(crawled ? 1 : 0));
    WriteStreamValue(file, static_cast<std::int32_t>(ChildCount()));
    for (std::size_t i = 0; i < ChildCount(); ++i)
        ChildAt(i)->Serialize(file);
}

void PathNodeFile::Serialize(FlapFiles::CFileBase& file) const {
    WriteRecordHead(file, ClassFile);
    WriteString(file, name);
    WriteEntry(file, entry);
}

} // namespace tvn::crawler
