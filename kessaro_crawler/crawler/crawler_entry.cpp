/*
 * Routes the command line to one of three ends: console mode, a direct answer to a help, version
 * or unknown switch, or the service front. On the service path it sets the service flag, converts
 * the arguments to UTF-8 and hands over two hooks, one that runs the controller and one that asks
 * it to stop.
 */
#include "kessaro_crawler/crawler/crawler_entry.h"

#include "platform/text/encoding.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace tvn::crawler {

namespace {

std::filesystem::path ThisProgram() {
    // An unreadable link gives an empty path instead of an exception.
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

bool IsHelpSwitch(const std::u16string& argument) {
    return argument == u"--help" || argument == u"-h" || argument == u"-?";
}

// What a user types to learn about the program is answered, and a switch the service
// does not take refused, instead of the service starting in the foreground.
std::optional<int> AnswerWithoutService(const std::vector<std::u16string>& arguments, Console& console) {
    if (arguments.empty())
        return std::nullopt;
    const std::u16string& first = arguments.front();
    if (IsHelpSwitch(first)) {
        console.out << "Usage: kessaro_crawler install | uninstall | " << platform::Utf16ToUtf8(CustomOption)
                    << " [console options]\n"
                    << "Without a switch the crawler runs as the service.\n\n";
        PrintUsage(console.out);
        return 0;
    }
    if (first == u"--version") {
        PrintVersion(console.out);
        return 0;
    }
    if (first.starts_with(u"-")) {
        console.err << "Unknown parameter: " << platform::Utf16ToUtf8(first) << "\n\n";
        PrintUsage(console.err);
        return 1;
    }
    // A first word without a dash, such as install, is left for the service front to judge.
    return std::nullopt;
}

} // namespace

void ServiceWorker(const ControllerFactory& controller, Console& console) {
    const std::u16string pidFile = PidFilePath(GetDataFolder());
    WritePidFile(pidFile);
    RunController(controller, pidFile, console);
}

int CrawlerMain(const std::vector<std::u16string>& arguments, const ControllerFactory& controller,
                Console& console, platform::SystemctlRunner systemctl) {
    // This test has to come before AnswerWithoutService, which would refuse the option as unknown
    // because of its leading dash.
    if (!arguments.empty() && arguments.front() == CustomOption)
        return RunConsole(arguments, controller, console);
    if (const std::optional<int> answered = AnswerWithoutService(arguments, console))
        return *answered;
    RunOptions::Instance().serviceMode = true;
    std::vector<std::string> narrow;
    for (const std::u16string& argument : arguments)
        narrow.push_back(platform::Utf16ToUtf8(argument));
    platform::ServiceContext context;
    context.systemctl = std::move(systemctl);
    context.program = ThisProgram();
    // Both hooks capture this call's parameters by reference, so they must not run after
    // CrawlerMain has returned.
    context.hooks.worker = [&] { ServiceWorker(controller, console); };
    context.hooks.requestStop = [&] {
        // With an empty factory, or one that returns null, the stop request does nothing.
        if (CrawlerController* running = controller ? controller() : nullptr)
            running->RequestMainLoopStop();
    };
    return platform::ServiceFront(narrow, context, console.out);
}

} // namespace tvn::crawler
