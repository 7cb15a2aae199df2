#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_entry.h"
#include "kessaro_crawler/crawler/kessaro_controller.h"
#include "kessaro_crawler/upload/status_texts.h"
#include "platform/text/encoding.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The stop signals are taken by the main loop's wait; blocked before any thread
    // exists, no thread of the crawler can be killed by them half-way.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Status texts name the service's site as the configuration has it at each lookup.
    tvn::crawler::InstallResourcesRepository([] {
        const std::lock_guard guard(tvn::crawler::Configuration::Lock());
        return tvn::crawler::Configuration::Instance().baseServerDomain;
    });

    std::vector<std::u16string> given;
    for (int at = 1; at < argc; ++at)
        given.push_back(platform::Utf8ToUtf16(argv[at]));
    // The entry parses the Windows command-line text, as the program always received it.
    const auto arguments = tvn::crawler::SplitCommandLine(tvn::crawler::BuildCommandLine(given));
    tvn::crawler::Console console{std::cout, std::cerr, std::cin};
    const int code = tvn::crawler::CrawlerMain(
        arguments, [] { return &tvn::crawler::ControllerFront::Instance(); }, console);
    // Everything is saved by now; the controller's threads live as long as the
    // process and end with it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(code);
}
