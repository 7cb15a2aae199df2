#pragma once

// Two system queries of the crawler: the web cache folder, which the crawl
// never backs up, and the computer's name. Each is empty when the query fails.

#include <string>

namespace tvn::crawler {

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache), where browsers keep
// their web caches on Linux, in Windows form.
std::u16string GetInternetCacheFolder();

// The computer's short name, at most 15 characters.
std::u16string GetComputerNameText();

} // namespace tvn::crawler
