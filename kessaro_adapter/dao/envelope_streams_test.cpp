/*
 * Exercises the ciphering and deciphering streams against memory buffers. Correct envelopes are
 * compared with an OpenSSL decryption and with encipherEnvelope, so the layout is pinned down
 * independently of the reading stream. The remaining tests damage, shorten or extend stored
 * envelopes, or write another count than announced, and check which error appears and at what
 * point: on opening, while reading or on closing.
 */
#include "kessaro_adapter/dao/envelope_streams.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/memory_streams.h"
#include "kessaro_adapter/dao/test_support/openssl_reference.h"

namespace tvn::dao {
namespace {

const std::string kKey = "0123456789abcdef";

std::shared_ptr<ICypher> cypherWithKey(const std::string& key) {
    return makeCypher(std::make_shared<encrypt::AES128CryptoAlgorithm>(key));
}

std::string cipher(const std::shared_ptr<ICypher>& cypher, const std::string& content) {
    std::string stored;
    // The memory stream writes through the pointer into the local string, so the string must
    // outlive the stream's use and is complete only after close.
    auto stream =
        openCipheringStream(cypher, std::make_shared<MemoryOutputStream>(&stored), content.size());
    stream->write(content.data(), static_cast<std::streamsize>(content.size()));
    stream->close();
    return stored;
}

// With announced set, stores the size the stream reports before any content has been read.
std::string decipher(const std::shared_ptr<ICypher>& cypher, const std::string& stored,
                     std::uint64_t* announced = nullptr) {
    auto stream = openDecipheringStream(cypher, std::make_shared<MemoryInputStream>(&stored));
    if (announced != nullptr)
        *announced = stream->getSize();
    std::string content;
    // 7 does not divide 16, so the reads cross chunk borders at shifting positions.
    char buffer[7];
    for (std::streamsize got; (got = stream->read(buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(got));
    return content;
}

TEST(EnvelopeStreams, OpensslReadsHeaderPaddingAndBodyAndEveryLengthRoundTrips) {
    struct Case {
        std::size_t length;
        std::size_t stored;
        std::string plainLead;
    };
    // Lengths on each side of a chunk border. The padding is 16 minus the remainder of the length,
    // so 15 gets 1 byte and 16 gets a full 16, never none. For 1000 the remainder is 8: 16 + 8 +
    // 1000 = 1024.
    const Case cases[] = {
        {0, 32, "0 $$$$$$$$$$$$$$" + std::string(16, '$')},
        {15, 32, "15 $$$$$$$$$$$$$" + std::string(1, '$')},
        {16, 48, "16 $$$$$$$$$$$$$" + std::string(16, '$')},
        {17, 48, "17 $$$$$$$$$$$$$" + std::string(15, '$')},
        {1000, 1024, "1000 $$$$$$$$$$$" + std::string(8, '$')},
    };
    const auto cypher = cypherWithKey(kKey);
    for (const Case& c : cases) {
        std::string content;
        // 7 is odd, so 256 successive positions give 256 different byte values. The longest case
        // therefore holds zero bytes and '$' inside its content, which must not be mistaken for an
        // end or for padding.
        for (std::size_t i = 0; i < c.length; ++i)
            content += static_cast<char>(i * 7 % 256);
        const std::string stored = cipher(cypher, content);
        EXPECT_EQ(stored.size(), c.stored) << c.length;
        EXPECT_EQ(testing::opensslEcbDecrypt(kKey, stored), c.plainLead + content) << c.length;
        // Interchangeable with the envelopes made in memory.
        EXPECT_EQ(stored, encipherEnvelope(*cypher, content)) << c.length;
        // 99 is none of the lengths tested, so a value left unset would fail the comparison.
        std::uint64_t announced = 99;
        EXPECT_EQ(decipher(cypher, stored, &announced), content) << c.length;
        EXPECT_EQ(announced, c.length);
    }
}

TEST(EnvelopeStreams, LengthsAbove4GiBSurviveTheHeader) {
    // Above 32 bits, and 11 over a multiple of 16, hence 5 bytes of padding. Cut to 32 bits it
    // would read 705032827.
    const std::uint64_t length = 5'000'000'123ull;
    const auto cypher = cypherWithKey(kKey);
    std::string stored;
    auto stream =
        openCipheringStream(cypher, std::make_shared<MemoryOutputStream>(&stored), length);
    // The header reaches the inner stream at once; the 5 bytes of padding share their
    // chunk with the first 11 bytes of content.
    EXPECT_EQ(stored.size(), 16u);
    // Fills the second chunk exactly. The stream is then left unclosed, because close would reject
    // 11 bytes against the announced length.
    stream->write("first bytes", 11);
    ASSERT_EQ(stored.size(), 32u);
    EXPECT_EQ(testing::opensslEcbDecrypt(kKey, stored),
              "5000000123 $$$$$" + std::string(5, '$') + "first bytes");
    // Opening needs the header and padding alone, so it succeeds although almost the whole body is
    // absent.
    auto input = openDecipheringStream(cypher, std::make_shared<MemoryInputStream>(&stored));
    EXPECT_EQ(input->getSize(), length);
    char first[11];
    ASSERT_EQ(input->read(first, 11), 11);
    EXPECT_EQ(std::string(first, 11), "first bytes");
}

TEST(EnvelopeStreams, UnreadableHeadersAreBadCypher) {
    const auto cypher = cypherWithKey(kKey);
    // In order: no header at all, a header chunk that was never ciphered, one ciphered under
    // another key, and a good header cut off before its padding. The last has a length of 6 and so
    // needs 10 bytes of padding that are not there.
    const std::string unreadable[] = {
        "", std::string(16, 'x'), cipher(cypherWithKey("fedcba9876543210"), "secret"),
        cipher(cypher, "secret").substr(0, 16), // the padding is missing
    };
    for (const std::string& stored : unreadable) {
        try {
            decipher(cypher, stored);
            ADD_FAILURE() << "deciphered " << stored.size() << " bytes";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Bad Cypher");
        }
    }
}

TEST(EnvelopeStreams, AStoredTailThatIsNotAWholeChunkIsRefused) {
    const auto cypher = cypherWithKey(kKey);
    // 40 bytes of content make 64 stored ones: 16 of header, 8 of padding and the body. Dropping 3
    // leaves the header and padding chunks whole, so the error concerns the tail and must not turn
    // into "Bad Cypher".
    const std::string stored = cipher(cypher, std::string(40, 'c'));
    EXPECT_THROW(decipher(cypher, stored.substr(0, stored.size() - 3)),
                 encrypt::CryptoExceptionInvalidArgument);
}

// A ciphered envelope whose header chunk says what the test wants.
std::string forged(const std::shared_ptr<ICypher>& cypher, std::string plainHeader,
                   const std::string& storedBody) {
    // Pads a short header with '$' and cuts a long one to the single chunk ciphered in place
    // below.
    plainHeader.resize(16, '$');
    cypher->getCryptFilter()(reinterpret_cast<unsigned char*>(plainHeader.data()), 16);
    return plainHeader + storedBody;
}

// A damaged stored file must never read as complete content: a restore would report a
// shortened or lengthened file as done.
TEST(EnvelopeStreams, StoredContentOfAnotherLengthThanItsHeaderSaysIsRefused) {
    const auto cypher = cypherWithKey(kKey);
    const std::string content(40, 'c');
    const std::string stored = cipher(cypher, content);
    // The second stored chunk: 8 bytes of padding followed by the first 8 of content.
    const std::string oneChunk = stored.substr(16, 16);
    // Each case opens normally and runs out of content later. Losing the last chunk leaves 24 of
    // 40 bytes, and the first 32 stored bytes hold just 8. The header with fifteen nines needs 1
    // byte of padding, so one chunk offers 15 bytes of content. The length 5000000123 needs 5, so
    // two chunks offer 27.
    const struct {
        const char* what;
        std::string stored;
    } shortOnes[] = {
        {"last chunk lost", stored.substr(0, stored.size() - 16)},
        {"only the header and padding", stored.substr(0, 32)},
        {"a huge length announced", forged(cypher, "999999999999999 ", oneChunk)},
        {"more than 4 GiB announced", forged(cypher, "5000000123 ", oneChunk + oneChunk)},
    };
    for (const auto& c : shortOnes) {
        try {
            const std::string read = decipher(cypher, c.stored);
            ADD_FAILURE() << c.what << ": read " << read.size() << " bytes";
        } catch (const std::exception& error) {
            // The exact text matters: the fault is met while reading, after the header was
            // accepted, so it must differ from "Bad Cypher".
            EXPECT_STREQ(error.what(), "Stored content shorter than announced") << c.what;
        }
    }
    // Chunks beyond the announced length are not content.
    EXPECT_EQ(decipher(cypher, stored + oneChunk), content);
    // With a length of 0 the content ends right after the padding, so the extra chunk must not be
    // delivered either.
    EXPECT_EQ(decipher(cypher, cipher(cypher, "") + oneChunk), "");
}

TEST(EnvelopeStreams, ContentOfAnotherLengthThanAnnouncedIsNeverCompleted) {
    const auto cypher = cypherWithKey(kKey);
    // 32 are announced with 16 bytes of padding. Counts of 16 and 48 end on a chunk border, so no
    // partly filled chunk hints at the mistake and the count alone reveals it. 20 also leaves a
    // chunk incomplete.
    for (const std::size_t written : {std::size_t{16}, std::size_t{48}, std::size_t{20}}) {
        std::string stored;
        auto stream =
            openCipheringStream(cypher, std::make_shared<MemoryOutputStream>(&stored), 32);
        stream->write(std::string(written, 'z').data(), static_cast<std::streamsize>(written));
        EXPECT_THROW(stream->close(), std::runtime_error) << written;
    }
}

TEST(EnvelopeStreams, KeysAndChunksOfTheWrongSizeAreRefused) {
    // One byte below and one above the 16 that AES-128 requires, so a key is neither padded nor
    // cut to fit.
    for (const std::size_t size : {15, 17}) {
        try {
            encrypt::AES128CryptoAlgorithm algorithm(std::string(size, 'k'));
            ADD_FAILURE() << size;
        } catch (const encrypt::CryptoExceptionInvalidArgument& error) {
            EXPECT_STREQ(error.what(), "tvn::encrypt::AES128CryptoAlgorithm::AES128CryptoAlgorithm "
                                       "-> Invalid key size.");
        }
    }
}

} // namespace
} // namespace tvn::dao
