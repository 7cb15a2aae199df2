#include "platform/text/unit_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

std::size_t LastOfUnitsOneByOne(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
    for (std::size_t at = text.size(); at > from; --at) {
        if (text[at - 1] == a || text[at - 1] == b)
            return at - 1;
    }
    return std::u16string_view::npos;
}

// Texts in buffers of their exact size, so that a read outside them is reported under the
// address sanitizer, with units that match only by one of their bytes beside the sought ones.
TEST(LastOfUnits, EveryTextAndStartIsAnsweredAsAUnitByUnitLookWouldAnswer) {
    const char16_t alphabet[] = {u'a', u'/', u'\\', u'.', 0x5C00, 0x015C, 0x2F2F, 0xFF3C, 0xD800};
    std::mt19937 random(7);
    for (std::size_t size = 0; size <= 40; ++size) {
        for (int round = 0; round < 200; ++round) {
            const auto buffer = std::make_unique<char16_t[]>(size);
            for (std::size_t at = 0; at < size; ++at)
                buffer[at] = alphabet[random() % std::size(alphabet)];
            // Odd addresses too: the loads are unaligned ones.
            const std::size_t offset = size > 0 ? static_cast<std::size_t>(round % 2) : 0;
            const std::u16string_view text(buffer.get() + offset, size - offset);
            for (std::size_t from = 0; from <= text.size(); ++from) {
                ASSERT_EQ(platform::LastOfUnits(text, u'/', u'\\', from), LastOfUnitsOneByOne(text, u'/', u'\\', from))
                    << "size " << text.size() << " from " << from;
                ASSERT_EQ(platform::LastOfUnits(text, u'\\', u'\\', from),
                          LastOfUnitsOneByOne(text, u'\\', u'\\', from))
                    << "size " << text.size() << " from " << from;
            }
        }
    }
}

} // namespace
