#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/crawler_entry.h"
#include "kessaro_crawler/crawler/file_dispatcher.h"
#include "kessaro_crawler/crawler/kessaro_controller.h"
#include "kessaro_crawler/upload/status_texts.h"
#include "platform/text/encoding.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Only the loopback build of the daemon, which the tests start, reads where to
// send the service's URLs ("host:port:address:port", comma separated).
std::vector<std::string> LoopbackConnectTo() {
    std::vector<std::string> entries;
#ifdef KESSARO_LOOPBACK_BUILD
    const char* given = std::getenv("KESSARO_CONNECT_TO");
    std::string text = given ? given : "";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
#endif
    return entries;
}

} // namespace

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

    tvn::crawler::KessaroController::SetDispatchersFactory(
        tvn::crawler::Model::MakeDispatchersFactory(LoopbackConnectTo()));

    std::vector<std::u16string> given;
    for (int at = 1; at < argc; ++at)
        given.push_back(tvn::crawler::TypedArgument(argv[at]));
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
