#pragma once

// The application object: the program's start-up of the trace log, its exit requests
// and end, and the removal of an older edition's executable; the services of its base
// reach every layer (GetApplication).

#include "tessaro/app_services/application.h"

#include <string>
#include <vector>

class CIHMDLLApp : public IApplication {
public:
    // Reads the level file beside the program, names the log after the start
    // time and the level, creates the trace logger and writes its first line.
    // Answers the level: 0 (no level file: nothing is ever traced), 10, 20, 30 or 40.
    int Launch();

    // At the very end of the run: closes the trace log.
    void EndTrace();

    // State 1 (or 2) and the base's event, unless that state is already reached, so
    // a request repeated (or made from an observer) announces nothing again; the
    // program-wide exiting flag is set in every case.
    int RequestExit() override;
    int RequestUrgentExit() override;
    // State 3; then starts what a move asked for, showing message 100 when it cannot.
    int OnExit() override;
    // Removes the files of the program folder that are an older edition's executables
    // (never a link, never this program's own file).
    int DeleteOldExecutable() override;
};

// Splits the stored relaunch arguments into words: blanks separate them, double
// quotes hold blanks inside a word.
std::vector<std::u16string> SplitArguments(const std::u16string& text);
