#pragma once

// The program's entry after the command line has been rebuilt: console mode
// when the first argument is exactly "--custom", otherwise the service front.

#include "kessaro_crawler/crawler/command_line.h"
#include "platform/service/service_shell.h"

#include <string>
#include <vector>

namespace tvn::crawler {

// The arguments after the program name. The systemctl runner is the real one
// unless a test gives its own.
int CrawlerMain(const std::vector<std::u16string>& arguments, const ControllerFactory& controller,
                Console& console, platform::SystemctlRunner systemctl = platform::RunSystemctl);

// The service's worker: writes the pid file (its result does not matter: the
// service makes no single-instance test) and runs the controller.
void ServiceWorker(const ControllerFactory& controller, Console& console);

} // namespace tvn::crawler
