#include "tessaro/adaptors/exchange/answer_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// A text in blocks finds what the same text whole finds, wherever the blocks end and
// however much of its start went: across one block's end, across several, and after
// the first block was cut to a few bytes.
TEST(AnswerTextTest, FindsWhatTheWholeTextFindsWhereverTheBlocksEnd) {
    std::mt19937 random(83);
    const std::string alphabet = "<?xml ab";
    for (int round = 0; round < 50; ++round) {
        AnswerText text;
        std::string whole;
        const std::size_t size = random() % (3 * AnswerText::BlockBytes);
        std::string bytes(size, ' ');
        for (char& c : bytes)
            c = alphabet[random() % alphabet.size()];
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random() % 20000);
            text.Append(std::string_view(bytes).substr(at, piece));
            at += piece;
        }
        whole = bytes;
        if (round % 2 == 1 && !whole.empty()) {
            // Cut so that only a few bytes of the first block stay.
            const std::size_t cut = std::min(whole.size(), AnswerText::BlockBytes - 1 - random() % 4);
            text.EraseFront(cut);
            whole.erase(0, cut);
        }
        ASSERT_EQ(text.Size(), whole.size());
        ASSERT_EQ(text.Joined(), whole);
        for (const char* sought : {"<", "<?", "<?xml", "<?xml <?xml", "xml a", "bbbbbbbbbbbb"})
            EXPECT_EQ(text.Find(sought), whole.find(sought)) << "round " << round << ", " << sought;
    }
}

// The bounds: nothing, one byte, one block exactly, and a block and one byte.
TEST(AnswerTextTest, KeepsAndFindsAtItsBounds) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, AnswerText::BlockBytes, AnswerText::BlockBytes + 1}) {
        std::string bytes(size, 'a');
        if (size != 0)
            bytes.back() = '<';
        AnswerText text;
        text.Append(bytes);
        EXPECT_EQ(text.Size(), size);
        EXPECT_EQ(text.Find("<"), bytes.find('<'));
        EXPECT_EQ(text.Find("a<"), bytes.find("a<"));
        EXPECT_EQ(text.Find(""), 0u);
        text.EraseFront(size + 1);
        EXPECT_EQ(text.Size(), 0u);
        EXPECT_TRUE(text.Blocks().empty());
    }
}

} // namespace
