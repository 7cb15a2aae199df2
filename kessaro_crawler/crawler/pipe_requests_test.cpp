/*
 * Builds requests with the test client's builders, trims or alters some of them, and checks what
 * ParsePipeRequest makes of the bytes. A trimmed message gets a matching length word, so its
 * refusal can only come from the missing field; the length mismatch has a test of its own. No pipe
 * or thread is involved.
 */
#include "kessaro_crawler/crawler/pipe_requests.h"

#include "kessaro_crawler/crawler/pipe_messages.h"
#include "kessaro_crawler/crawler/pipe_test_client.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

std::optional<PipeRequest> Parse(const PipeMessageBytes& message) {
    return ParsePipeRequest(message.data(), message.size());
}

PipeMessageBytes Shortened(PipeMessageBytes message, std::size_t length) {
    message.resize(length);
    // Written after the cut, so a length below 4 would leave no room for the word itself.
    WritePipeUint32(message.data(), static_cast<std::uint32_t>(length));
    return message;
}

TEST(PipeRequests, RefusesMessagesShorterThanWhatTheirTypeReads) {
    // Each length ends inside or just before the field it names. A flag at 12 needs 13 bytes and a
    // value at 12 needs 16. The path field of 1040 characters ends at 12 + 2 * 1040 = 2092, where
    // the configuration's flag follows.
    struct Case {
        const char* what;
        PipeMessageBytes message;
    } cases[] = {
        {"below the header", Shortened(PipeRequestMessage(104), 8)},
        {"restart without its flag", Shortened(PipeFlagRequest(103, 1), 12)},
        {"log mode without its value", Shortened(PipeValueRequest(114, 1), 15)},
        {"client notification without its value", Shortened(PipeValueRequest(119, 2), 12)},
        {"cycle request without its index", Shortened(PipeValueRequest(124, 0, 4), 14)},
        {"shell message without its whole path field", Shortened(PipeShellMessageRequest(u"sendFile", u"a"), 2091)},
        {"configuration without its flag", Shortened(PipeApplyConfigurationRequest(u"C:\\c", true), 2092)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Parse(c.message));
    }
}

TEST(PipeRequests, RefusesALengthWordThatIsNotTheBytesReceived) {
    PipeMessageBytes message = PipeValueRequest(119, 1);
    // The length word says 16: first 15 bytes are received, then 17.
    EXPECT_FALSE(ParsePipeRequest(message.data(), message.size() - 1));
    message.push_back(0);
    EXPECT_FALSE(Parse(message));
    EXPECT_FALSE(ParsePipeRequest(nullptr, 0));
}

TEST(PipeRequests, ReadsTheFieldsOfEachType) {
    auto restart = Parse(PipeFlagRequest(103, 1));
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->flag, 1);

    auto cycle = Parse(PipeValueRequest(124, 7, 42));
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->tag, 42);
    EXPECT_EQ(cycle->value, 7);

    auto shell = Parse(PipeShellMessageRequest(u"sendFileToFriend", u"C:\\a b.txt"));
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->text, u"C:\\a b.txt");
    EXPECT_EQ(shell->verb, u"sendFileToFriend");

    auto configuration = Parse(PipeApplyConfigurationRequest(u"C:\\Kessaro\\prop.cppka", true));
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->text, u"C:\\Kessaro\\prop.cppka");
    EXPECT_EQ(configuration->flag, 1);

    auto info = Parse(PipeTextRequest(120, u"C:\\x", 9));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tag, 9);
    EXPECT_EQ(info->text, u"C:\\x");

    auto unknown = Parse(PipeRequestMessage(200));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->type, 200);
}

TEST(PipeRequests, TextsStopAtTheMessageEndWithoutATerminator) {
    // "C:\x" without its terminator, and an odd trailing byte.
    PipeMessageBytes message = PipeTextRequest(126, u"C:\\x");
    // Four characters and a terminator make 12 + 10 = 22 bytes; cut to 21, nine bytes of text
    // remain.
    message.resize(message.size() - 2 + 1);
    WritePipeUint32(message.data(), static_cast<std::uint32_t>(message.size()));
    auto request = Parse(message);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, u"C:\\x");

    // A path field filled to the last character stops at its field, not in the verb.
    PipeMessageBytes shell = PipeShellMessageRequest(u"fileInfo", u"");
    // Sets only the low byte of each character; the high byte is still zero from the empty path.
    // That fills all (2092 - 12) / 2 = 1040 characters and leaves the field no terminator.
    for (std::size_t i = 12; i < 2092; i += 2)
        shell[i] = 'p';
    auto filled = Parse(shell);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->text, std::u16string(1040, u'p'));
    EXPECT_EQ(filled->verb, u"fileInfo");
}

} // namespace
} // namespace tvn::crawler
