#pragma once

// The application object, as far as the program's start-up of the trace log
// needs it so far; the services of its base reach every layer (GetApplication).

#include "tessaro/app_services/application.h"

class CIHMDLLApp : public IApplication {
public:
    // Reads the level file beside the program, names the log after the start
    // time and the level, creates the trace logger and writes its first line.
    // Answers the level: 0 (no level file: nothing is ever traced), 10, 20, 30 or 40.
    int Launch();

    // At the very end of the run: closes the trace log.
    void EndTrace();
};
