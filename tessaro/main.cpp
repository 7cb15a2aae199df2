#include "platform/drives/drive_sources_environment.h"
#include "tessaro/app/headless_windows.h"
#include "tessaro/app/logging_presenter.h"
#include "tessaro/app/program_start.h"

#include <iostream>
#include <span>

// Until the program's windows exist it shows its messages and its main dialog's work
// as lines on the standard output, answering every question with its default button.
int main(int argc, char** argv) {
    platform::UseDriveSourcesFromEnvironment();
    LoggingPresenter presenter(std::cout);
    HeadlessWindows windows(std::cout);
    return RunProgram(std::span<const char* const>(argv + 1, argc > 1 ? argc - 1 : 0), presenter, windows,
                      "Tessaro " TESSARO_VERSION);
}
