#include "kessaro_crawler/crawler/queue_state_stream.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tvn::crawler {
namespace {

using FlapFiles::CMemoryFileAutoClose;

// A memory file over a copy of the bytes.
void Load(CMemoryFileAutoClose& file, const std::string& bytes) {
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
    EXPECT_EQ(Bytes(file), std::string("\x03\0\0\0a\0b\0\0\0\x01\0\0\0\0\0", 16));
}

TEST(QueueStateStream, StringsReadBack) {
    CMemoryFileAutoClose file;
    WriteString(file, u"C:\\d\u00e9j\u00e0");
    WriteString(file, u"");
    file.Seek(0, 0);
    EXPECT_EQ(ReadString(file), u"C:\\d\u00e9j\u00e0");
    EXPECT_EQ(ReadString(file), u"");
    EXPECT_EQ(file.GetRemaining(), 0);
}

TEST(QueueStateStream, HostileStringsAreRefusedOrEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* result; // nullptr: "Error reading data"
    };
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
    EXPECT_EQ(ReadStreamValue<float>(file), 1.5f);
    try {
        ReadStreamValue<std::uint8_t>(file);
        ADD_FAILURE() << "read past the end";
    } catch (const QuillonException& error) {
        EXPECT_EQ(error.GetMessage(), u"Error reading data");
    }
}

} // namespace
} // namespace tvn::crawler
