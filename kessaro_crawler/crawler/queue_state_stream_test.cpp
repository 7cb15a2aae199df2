/*
 * Checks the queue-state stream in both directions: written values are compared byte for byte with
 * literal records, and hand-made bytes, many of them damaged, are read back for their result or
 * error text. Everything runs on memory files, filled either by the writers and then rewound, or
 * by Load from a string. The literals fix the format itself, so a change of field order or width
 * fails here even when writer and reader still agree with each other.
 */
#include "kessaro_crawler/crawler/queue_state_stream.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/path_node_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tvn::crawler {
namespace {

using FlapFiles::CMemoryFileAutoClose;

// A memory file over a copy of the bytes.
void Load(CMemoryFileAutoClose& file, const std::string& bytes) {
    // The extra byte keeps the request above zero, since malloc(0) may return null. The block is
    // handed to the file and not freed here.
    void* block = std::malloc(bytes.size() + 1);
    std::memcpy(block, bytes.data(), bytes.size());
    file.Attach(block, static_cast<std::int64_t>(bytes.size()));
}

std::string Bytes(const CMemoryFileAutoClose& file) {
    return {static_cast<const char*>(file.Data()), static_cast<std::size_t>(file.Size())};
}

TEST(QueueStateStream, StringsAreCountTextAndTerminator) {
    CMemoryFileAutoClose file;
    WriteString(file, u"ab");
    WriteString(file, u"");
    // The explicit length is needed because the literal contains zeros. "ab" takes 4 + 6 bytes and
    // the empty text 4 + 2, together 16.
    EXPECT_EQ(Bytes(file), std::string("\x03\0\0\0a\0b\0\0\0\x01\0\0\0\0\0", 16));
}

TEST(QueueStateStream, StringsReadBack) {
    CMemoryFileAutoClose file;
    WriteString(file, u"C:\\d\u00e9j\u00e0");
    WriteString(file, u"");
    file.Seek(0, 0);
    EXPECT_EQ(ReadString(file), u"C:\\d\u00e9j\u00e0");
    EXPECT_EQ(ReadString(file), u"");
    // Nothing is left over, so reading the empty text also consumed its zero unit.
    EXPECT_EQ(file.GetRemaining(), 0);
}

TEST(QueueStateStream, HostileStringsAreRefusedOrEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* result; // nullptr: "Error reading data"
    };
    // The huge count asks for 4294967294 bytes where 2 remain, and the count of 4 asks for 8 where
    // 4 remain. The huge count's literal is split because the letter a is a hex digit and would
    // otherwise join the \x7f escape.
    const Case cases[] = {
        {"negative count", std::string("\xff\xff\xff\xff", 4), u""},
        {"zero count", std::string("\0\0\0\0", 4), u""},
        {"huge count", std::string("\xff\xff\xff\x7f" "a\0", 6), nullptr},
        {"count beyond the stream", std::string("\x04\0\0\0a\0b\0", 8), nullptr},
        {"short count", std::string("\x01\0", 2), nullptr},
        {"text stops at its first zero", std::string("\x03\0\0\0a\0\0\0b\0", 10), u"a"},
    };
    for (const Case& c : cases) {
        CMemoryFileAutoClose file;
        Load(file, c.bytes);
        std::u16string message;
        std::u16string text;
        try {
            text = ReadString(file);
        } catch (const QuillonException& error) {
            message = error.GetMessage();
        }
        if (c.result == nullptr)
            EXPECT_EQ(message, u"Error reading data") << c.what;
        else
            EXPECT_EQ(text, c.result) << c.what;
    }
}

TEST(QueueStateStream, FieldsAreLittleEndianAndShortReadsFail) {
    CMemoryFileAutoClose file;
    WriteStreamValue(file, std::int64_t{0x0102030405060708});
    WriteStreamValue(file, 1.5f);
    EXPECT_EQ(Bytes(file).substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    file.Seek(0, 0);
    EXPECT_EQ(ReadStreamValue<std::int64_t>(file), 0x0102030405060708);
    // 1.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(ReadStreamValue<float>(file), 1.5f);
    try {
        // The 8 and 4 bytes written are used up by now, so even a single byte must fail.
        ReadStreamValue<std::uint8_t>(file);
        ADD_FAILURE() << "read past the end";
    } catch (const QuillonException& error) {
        EXPECT_EQ(error.GetMessage(), u"Error reading data");
    }
}

// The message a read of the node stream raises, empty when it succeeds.
std::u16string NodeReadFailure(const std::string& bytes) {
    // Only the error counts here: the tree is discarded, and bytes left after the root record
    // would go unnoticed.
    CMemoryFileAutoClose file;
    Load(file, bytes);
    try {
        ReadNode(file);
    } catch (const QuillonException& error) {
        return error.GetMessage();
    }
    return {};
}

TEST(QueueStateStream, DirectoryRecordsMatchTheirBytes) {
    PathNodeDirectory empty;
    empty.crawled = false;
    CMemoryFileAutoClose emptyFile;
    empty.Serialize(emptyFile);
    // These 16 bytes are 1 for the class, 4 reserved, 6 for the empty name, 1 for crawled and 4
    // for the child count, the smallest record that ReadNode reckons with.
    EXPECT_EQ(Bytes(emptyFile), std::string("d\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0", 16));

    PathNodeDirectory named;
    named.name = u"ab";
    named.crawled = true;
    CMemoryFileAutoClose namedFile;
    named.Serialize(namedFile);
    EXPECT_EQ(Bytes(namedFile),
              std::string("d\0\0\0\0\x03\0\0\0a\0b\0\0\0\x01\0\0\0\0", 20));
}

TEST(QueueStateStream, FileRecordCarriesTheEntryAndItsFlags) {
    PathNodeFile node;
    node.name = u"x";
    node.flags = PathNodeForced; // not stored
    node.entry.checksum = std::make_unique<std::u16string>(u"C");
    node.entry.lastWriteTime = 0x1122334455667788;
    node.entry.lastFailedAttempt = 2;
    node.entry.queuedTime = 3;
    node.entry.fileSize = 4;
    node.entry.priority = 1.0f;
    node.entry.resultCode = 5;
    node.entry.resultRepeat = -2;
    node.entry.flags = FileQueueEntryForced | FileQueueEntrySecondary;
    CMemoryFileAutoClose file;
    node.Serialize(file);
    // The pieces are the node's head and name (13 bytes), the entry's head with its absent path
    // and the checksum (19), lastWriteTime (8), three more 8-byte fields (24), and last the
    // priority, result code, repeat and flags (7). 1.0f is 0x3f800000, hence 00 00 80 3f, and -2
    // is the byte fe.
    const std::string expected = std::string("c\0\0\0\0\x02\0\0\0x\0\0\0", 13) +
                                 std::string("e\0\0\0\0\x01\0\0\0\0\0\x02\0\0\0C\0\0\0", 19) +
                                 std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8) +
                                 std::string("\x02\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0", 24) +
                                 std::string("\0\0\x80\x3f\x05\xfe\x11", 7);
    EXPECT_EQ(Bytes(file), expected);

    file.Seek(0, 0);
    std::unique_ptr<PathNode> read = ReadNode(file);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(read->AsFile(), nullptr);
    const FileQueueEntry& entry = read->AsFile()->entry;
    EXPECT_EQ(read->name, u"x");
    EXPECT_EQ(read->flags, 0);
    EXPECT_EQ(entry.path, nullptr);
    ASSERT_NE(entry.checksum, nullptr);
    EXPECT_EQ(*entry.checksum, u"C");
    EXPECT_EQ(entry.lastWriteTime, 0x1122334455667788u);
    EXPECT_EQ(entry.resultRepeat, -2);
    EXPECT_EQ(entry.flags, FileQueueEntryForced | FileQueueEntrySecondary);
}

TEST(QueueStateStream, DamagedStreamsFailWithTheirMessages) {
    const std::string emptyRoot("d\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0", 16);
    // A root that announces `count` children and holds `tail`.
    const auto rootWith = [](std::int32_t count, const std::string& tail) {
        // Everything of a directory record up to the child count: class, reserved word, empty name
        // and a crawled byte of 1.
        std::string bytes("d\0\0\0\0\x01\0\0\0\0\0\x01", 12);
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        return bytes + tail;
    };
    // A chain of `levels` directories, each the only child of the one before.
    const auto chain = [](int levels) {
        // The last directory sits at depth levels - 1, as the root has depth 0. So MaxStreamDepth
        // + 1 levels just pass and one more is refused.
        std::string bytes;
        for (int level = 1; level < levels; ++level)
            bytes += std::string("d\0\0\0\0\x01\0\0\0\0\0\x01\x01\0\0\0", 16);
        return bytes + std::string("d\0\0\0\0\x01\0\0\0\0\0\x01\0\0\0\0", 16);
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* message;
    };
    // Thirteen bytes end after the first byte of the child count. The 72-byte tail of the entry
    // case has room for its one child, so the read gets as far as the wrong entry byte. A count of
    // 1000 fails because 16 remaining bytes hold one record at most.
    const Case cases[] = {
        {"whole root", emptyRoot, u""},
        {"ends inside a record", emptyRoot.substr(0, 13), u"Error reading data"},
        {"unknown class byte", "x" + emptyRoot.substr(1), u"Error deserializing stream. Invalid class ID"},
        {"entry without its class byte", rootWith(1, std::string("c\0\0\0\0\x01\0\0\0\0\0", 11) + "x" + std::string(60, '\0')),
         u"Error deserializing stream. Invalid class ID"},
        {"more children than bytes", rootWith(1000, emptyRoot), u"Error reading data"},
        {"negative child count", rootWith(-1, ""), u"Error reading data"},
        {"as deep as a path goes", chain(MaxStreamDepth + 1), u""},
        {"nested deeper than any path", chain(MaxStreamDepth + 2), u"Error reading data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NodeReadFailure(c.bytes), c.message) << c.what;
}

} // namespace
} // namespace tvn::crawler
