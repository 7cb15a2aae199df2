#include "kessaro_crawler/crawler/crawler_entry.h"

#include "platform/text/encoding.h"

#include <filesystem>
#include <system_error>

namespace tvn::crawler {

namespace {

std::filesystem::path ThisProgram() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

} // namespace

void ServiceWorker(const ControllerFactory& controller, Console& console) {
    const std::u16string pidFile = PidFilePath(GetDataFolder());
    WritePidFile(pidFile);
    RunController(controller, pidFile, console);
}

int CrawlerMain(const std::vector<std::u16string>& arguments, const ControllerFactory& controller,
                Console& console, platform::SystemctlRunner systemctl) {
    if (!arguments.empty() && arguments.front() == CustomOption)
        return RunConsole(arguments, controller, console);
    RunOptions::Instance().serviceMode = true;
    std::vector<std::string> narrow;
    for (const std::u16string& argument : arguments)
        narrow.push_back(platform::Utf16ToUtf8(argument));
    platform::ServiceContext context;
    context.systemctl = std::move(systemctl);
    context.program = ThisProgram();
    context.hooks.worker = [&] { ServiceWorker(controller, console); };
    context.hooks.requestStop = [&] {
        if (CrawlerController* running = controller ? controller() : nullptr)
            running->RequestMainLoopStop();
    };
    return platform::ServiceFront(narrow, context, console.out);
}

} // namespace tvn::crawler
