#include "tessaro/toolbox/url_encoder.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEncoder, EncodesReservedCharactersOnly) {
    const CUrlEncoder encoder;
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a b", u"a%20b"},
        {u"50%", u"50%25"}, // inserted per-cent signs are not encoded again
        {u"%20", u"%2520"},
        {u"~|{}", u"%7E%7C{%7D"}, // "{" is below U+007C
        {u"AZaz09-._", u"AZaz09-._"},
        {u"a=1&b=\"x\"", u"a%3D1%26b%3D%22x%22"},
        {u"<>\\^[]`+$,@:;/!#?'", u"%3C%3E%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%27"},
        {u"\u0001\t\u007F", u"%01%09%7F"},
        {u"é\u00FF", u"é\u00FF"},         // U+0080 to U+00FF stay
        {u"\uFF80\uFFFF", u"%FF80%FFFF"}, // the sign-widened bytes take four digits
        {u"\u4E2D", u"\u4E2D"},
        {u"", u""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(encoder.Encode(text), encoded);
}

} // namespace
