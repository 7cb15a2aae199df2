#include "kessaro_crawler/crawler/crawler_entry.h"
#include "platform/text/encoding.h"

#include <iostream>
#include <string>
#include <vector>

// The controller is not built yet: without it the console and the service
// stop at their run step and say so.
int main(int argc, char** argv) {
    std::vector<std::u16string> given;
    for (int at = 1; at < argc; ++at)
        given.push_back(platform::Utf8ToUtf16(argv[at]));
    // The entry parses the Windows command-line text, as the program always received it.
    const auto arguments = tvn::crawler::SplitCommandLine(tvn::crawler::BuildCommandLine(given));
    tvn::crawler::Console console{std::cout, std::cerr, std::cin};
    return tvn::crawler::CrawlerMain(arguments, {}, console);
}
