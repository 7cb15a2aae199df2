/*
 * Checks chunked filtering with a filter that is easy to trace: it adds one to each byte and logs
 * the chunk lengths it sees. In-memory streams serve as ends, and a spy in front of the source
 * logs requests and can cut deliveries short. Comparing the output with a shifted copy of the
 * input proves the content, while the logged lengths prove where the chunks were cut. The memory
 * streams themselves are checked first, since the other tests rely on them.
 */
#include "kessaro_adapter/dao/filtered_streams.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/memory_streams.h"

namespace tvn::dao {
namespace {

// Adds one to every byte and records the lengths it was given.
struct CountingFilter {
    // Shared with the callbacks that filter() returns, so a test can read the log after the stream
    // has taken its callback, and a callback from a temporary CountingFilter keeps its log alive.
    std::shared_ptr<std::vector<std::uint32_t>> lengths =
        std::make_shared<std::vector<std::uint32_t>>();
    ChunkFilter filter() const {
        auto seen = lengths;
        return [seen](unsigned char* bytes, std::uint32_t size) {
            seen->push_back(size);
            for (std::uint32_t i = 0; i < size; ++i)
                ++bytes[i];
        };
    }
};

// Counts the reads its wrapped stream is asked for, and may deliver in short pieces.
class SpyInputStream : public IInputStream {
public:
    // The inner stream points at the member string, not at the parameter that was moved from. The
    // member content must stay declared before inner, because members are initialized in order of
    // declaration.
    SpyInputStream(std::string content, std::streamsize piece)
        : content(std::move(content)), inner(&this->content), piece(piece) {}
    std::streamsize read(char* buffer, std::streamsize count) override {
        ++reads;
        // Logs the size asked for, before it is cut to the piece size, so tests see what the
        // filtered stream requested and not what it got.
        asked.push_back(count);
        return inner.read(buffer, std::min(count, piece));
    }
    std::uint64_t getSize() override { return inner.getSize(); }
    int reads = 0;
    std::vector<std::streamsize> asked;

private:
    std::string content;
    MemoryInputStream inner;
    std::streamsize piece;
};

std::string shifted(std::string text) {
    for (char& c : text)
        ++c;
    return text;
}

TEST(MemoryStreams, AnEmptySourceEndsWithZeroAndTheTargetCollectsWrites) {
    const std::string empty;
    MemoryInputStream input(&empty);
    char byte = 0;
    EXPECT_EQ(input.getSize(), 0u);
    // A memory stream ends with 0 while a filtered stream ends with -1; readChunks takes both as
    // the end, as it tests for less than 1.
    EXPECT_EQ(input.read(&byte, 1), 0);

    const std::string source = "abcdef";
    MemoryInputStream partly(&source);
    char buffer[4];
    EXPECT_EQ(partly.read(buffer, 4), 4);
    // The size reported is what is left to read: 6 bytes less the 4 already taken.
    EXPECT_EQ(partly.getSize(), 2u);
    EXPECT_EQ(partly.read(buffer, 4), 2);
    EXPECT_EQ(partly.read(buffer, 4), 0);

    std::string target;
    MemoryOutputStream output(&target);
    EXPECT_EQ(output.write("ab", 2), 2);
    EXPECT_EQ(output.write("c", 1), 1);
    EXPECT_EQ(*output.getTarget(), "abc");
}

TEST(FilteredOutputStream, ForwardsWholeChunksAndHoldsTheTail) {
    std::string target;
    CountingFilter filter;
    FilteredOutputStream stream(std::make_shared<MemoryOutputStream>(&target), 16, filter.filter());

    EXPECT_EQ(stream.write(std::string(20, 'a').data(), 20), 20);
    // Only the first 16 of the 20 bytes are through; the other 4 wait unfiltered in the stream.
    EXPECT_EQ(target, std::string(16, 'b'));
    EXPECT_EQ(stream.write(std::string(12, 'c').data(), 12), 12);
    // The 4 waiting bytes and the 12 new ones complete a second chunk, so the result mixes both
    // writes.
    EXPECT_EQ(target, std::string(16, 'b') + std::string(4, 'b') + std::string(12, 'd'));
    EXPECT_EQ(*filter.lengths, (std::vector<std::uint32_t>{16, 16}));

    // Nothing held back: closing writes nothing.
    stream.close();
    EXPECT_EQ(target.size(), 32u);
    EXPECT_EQ(filter.lengths->size(), 2u);
}

TEST(FilteredOutputStream, CloseTransformsTheShortTailWithItsOwnLength) {
    std::string target;
    CountingFilter filter;
    FilteredOutputStream stream(std::make_shared<MemoryOutputStream>(&target), 16, filter.filter());
    stream.write("hello", 5);
    EXPECT_TRUE(target.empty());
    stream.close();
    EXPECT_EQ(target, shifted("hello"));
    EXPECT_EQ(*filter.lengths, std::vector<std::uint32_t>{5});
}

TEST(FilteredInputStream, AOneByteReadTakesOneWholeChunkAndKeepsTheRest) {
    const std::string content = "0123456789abcdefGHIJ";
    auto spy = std::make_shared<SpyInputStream>(content, 1000);
    CountingFilter filter;
    FilteredInputStream stream(spy, 16, filter.filter());

    char byte = 0;
    ASSERT_EQ(stream.read(&byte, 1), 1);
    EXPECT_EQ(byte, '1');
    // One request of exactly one chunk, although the caller wanted a single byte.
    EXPECT_EQ(spy->asked, std::vector<std::streamsize>{16});
    char rest[15];
    ASSERT_EQ(stream.read(rest, 15), 15);
    EXPECT_EQ(std::string(rest, 15), shifted("123456789abcdef"));
    // Still one read: the 15 bytes came from the buffer.
    EXPECT_EQ(spy->reads, 1);

    // The last, short chunk is transformed with its own length.
    char tail[16];
    // Asks for more than is left. The 4 remaining bytes are delivered first, and only the read
    // after that reports the end.
    ASSERT_EQ(stream.read(tail, 16), 4);
    EXPECT_EQ(std::string(tail, 4), shifted("GHIJ"));
    EXPECT_EQ(*filter.lengths, (std::vector<std::uint32_t>{16, 4}));
    EXPECT_EQ(stream.read(tail, 16), -1);
}

TEST(FilteredInputStream, RefusesEmptyReadsWithoutTouchingItsSource) {
    auto spy = std::make_shared<SpyInputStream>("abc", 1000);
    FilteredInputStream stream(spy, 16, CountingFilter().filter());
    char byte = 0;
    EXPECT_EQ(stream.read(&byte, 0), -1);
    EXPECT_EQ(stream.read(nullptr, 4), -1);
    // Both refusals come before the source is touched, so a bad request loses no content.
    EXPECT_EQ(spy->reads, 0);
    EXPECT_EQ(stream.getSize(), 3u);
}

TEST(FilteredInputStream, ShortReadsOfItsSourceNeverSplitAChunk) {
    std::string content;
    for (int i = 0; i < 100; ++i)
        content += static_cast<char>('A' + i % 26);
    // A source that gives 7 bytes at a time, as a slow device may.
    auto spy = std::make_shared<SpyInputStream>(content, 7);
    CountingFilter filter;
    FilteredInputStream stream(spy, 16, filter.filter());
    std::string read;
    char buffer[40];
    // With 40 bytes wanted, the first two reads each pull 48 from the source, gathered from pieces
    // of 7, and the third finds the last 4. They deliver 40, 40 and 20 bytes, and a fourth returns
    // -1.
    for (std::streamsize got; (got = stream.read(buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(read, shifted(content));
    // Stops before the last entry, which alone may be short: 100 bytes make six chunks of 16 and
    // one of 4.
    for (std::size_t i = 0; i + 1 < filter.lengths->size(); ++i)
        EXPECT_EQ((*filter.lengths)[i], 16u) << i;
    EXPECT_EQ(filter.lengths->back(), 4u);
}

TEST(FilteredInputStream, OneReadLargerThanItsBufferGrowsIt) {
    // More than the 160000 bytes that the buffer starts with for chunks of 16, so append has to
    // enlarge it.
    const std::string content(200000, 'x');
    FilteredInputStream stream(std::make_shared<SpyInputStream>(content, 1 << 20), 16,
                               CountingFilter().filter());
    std::string buffer(content.size(), '\0');
    ASSERT_EQ(stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size())), 200000);
    EXPECT_EQ(buffer, std::string(200000, 'y'));
}

} // namespace
} // namespace tvn::dao
