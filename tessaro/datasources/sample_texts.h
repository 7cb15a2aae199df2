#pragma once

// Fixed texts of the sample data that fills a freshly created source. The
// addresses use reserved example names so that no real site or mailbox is
// ever named by a sample.

#include <string_view>

namespace tvnDB::sample {

// Marks sample names and subjects as wide text.
inline constexpr std::u16string_view kWord = u"\u4ECA\u6708";
// A space, then kWord.
inline constexpr std::u16string_view kSpacedWord = u" \u4ECA\u6708";

inline constexpr std::u16string_view kFirstMailDomain = u"example.com";
inline constexpr std::u16string_view kSecondMailDomain = u"test.example.com";

// A bare host name, and an http address of another site.
inline constexpr std::u16string_view kFirstWebAddress = u"www.example.org";
inline constexpr std::u16string_view kSecondWebAddress = u"http://www.example.net";

// Senders of the first loose-mail set after "test1" to "test3".
inline constexpr std::u16string_view kGivenNames[] = {u"Jo", u"Alice", u"Robert"};

} // namespace tvnDB::sample
