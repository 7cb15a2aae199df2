/*
 * Checks the envelope functions with real AES-128 cyphers: the plain layout and stored size, the
 * way back to the content, and the errors for damaged input. A text that cannot be read as an
 * envelope must give "Bad Cypher", while a broken last chunk must give the algorithm's own error.
 */
#include "kessaro_adapter/filedao/cypher.h"

#include <gtest/gtest.h>

namespace tvn::dao {
namespace {

// Equal fill characters give equal keys, so a cypher made with 'w' cannot read what 'k' wrote.
std::shared_ptr<Cypher> cypherWithKey(char fill) {
    return makeCypher(std::make_shared<encrypt::AES128CryptoAlgorithm>(std::string(16, fill)));
}

// The plain form of an envelope, chunk by chunk, to check its layout.
std::string plainForm(const Cypher& cypher, std::string envelope) {
    for (size_t offset = 0; offset < envelope.size(); offset += 16) {
        cypher.getDecryptFilter()(reinterpret_cast<unsigned char*>(envelope.data()) + offset, 16);
    }
    return envelope;
}

struct EnvelopeCase {
    std::string content;
    size_t storedLength;
    std::string plain;
};

TEST(CypherEnvelope, LayoutAndLengthFollowTheContentLength) {
    const std::string sixteen = "0123456789abcdef";
    const std::string seventeen = sixteen + "g";
    // Stored sizes follow 16 * (N / 16 + 2) in whole division: 32 for 0 bytes, 48 for 16 and for
    // 17. Sixteen bytes still get a full chunk of padding, seventeen get 15.
    const EnvelopeCase cases[] = {
        {"", 32, "0 " + std::string(14, '$') + std::string(16, '$')},
        {sixteen, 48, "16 " + std::string(13, '$') + std::string(16, '$') + sixteen},
        {seventeen, 48, "17 " + std::string(13, '$') + std::string(15, '$') + seventeen},
    };
    const auto cypher = cypherWithKey('k');
    for (const EnvelopeCase& c : cases) {
        const std::string envelope = encipherEnvelope(*cypher, c.content);
        EXPECT_EQ(envelope.size(), c.storedLength) << c.content;
        EXPECT_EQ(plainForm(*cypher, envelope), c.plain) << c.content;
        EXPECT_EQ(decipherEnvelope(*cypher, envelope), c.content);
    }
}

TEST(CypherEnvelope, RoundTripsBinaryContent) {
    // 300 bytes cover each byte value, zero included, so the content cannot be handled as
    // zero-terminated text.
    std::string content;
    for (int i = 0; i < 300; ++i)
        content += static_cast<char>(i % 256);
    const auto cypher = cypherWithKey('k');
    EXPECT_EQ(decipherEnvelope(*cypher, encipherEnvelope(*cypher, content)), content);
}

TEST(CypherEnvelope, UnreadableHeadersAreBadCypher) {
    const auto cypher = cypherWithKey('k');
    const std::string envelope = encipherEnvelope(*cypher, "secret password");
    // The first two are shorter than a header. The last is a header alone: it announces 15 bytes,
    // but even the 1 byte of padding is gone.
    const std::string unreadable[] = {
        "",
        "short",
        std::string(32, 'x'),
        encipherEnvelope(*cypherWithKey('w'), "secret password"),
        // A text that lost its last chunk must not read as a shorter one.
        encipherEnvelope(*cypher, std::string(40, 'n')).substr(0, 48),
        envelope.substr(0, 16),
    };
    for (const std::string& text : unreadable) {
        try {
            decipherEnvelope(*cypher, text);
            ADD_FAILURE() << "deciphered " << text.size() << " bytes";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Bad Cypher");
        }
    }
}

TEST(CypherEnvelope, ATailThatIsNotAWholeChunkIsRefused) {
    const auto cypher = cypherWithKey('k');
    const std::string envelope = encipherEnvelope(*cypher, std::string(20, 'c'));
    // 48 stored bytes less 3 leave 29 after the header, so the second chunk there has only 13.
    EXPECT_THROW(decipherEnvelope(*cypher, envelope.substr(0, envelope.size() - 3)),
                 encrypt::CryptoExceptionInvalidArgument);
}

} // namespace
} // namespace tvn::dao
