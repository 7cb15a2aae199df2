#pragma once

// The application object: the program's start-up of the trace log, its exit requests
// and end, and the removal of an older edition's executable; the services of its base
// reach every layer (GetApplication).

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window_types.h"
#include "tessaro/app/drive_watch.h"
#include "tessaro/app_services/application.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
class InstanceChannel;
}
namespace tvnSync {
class CSyncRules;
}

class CIHMDLLApp : public IApplication {
public:
    CIHMDLLApp();
    ~CIHMDLLApp() override;

    // The run after the command line was parsed: the trace, the process-wide services,
    // the data folder and its drive watch, the profile manager, then the command line's
    // action; for the start, passes of controller and main dialog until the dialog ends
    // otherwise than with the start-over code. Answers the result code (0 normally).
    int Run() override;

    // Takes over a single older edition's data folder beside the data folder.
    bool ShouldIMigrateDataBase(std::u16string& oldFolder) override;
    int MigrateDataBase(const std::u16string& oldFolder) override;

    // What the version action prints (the program's name and version).
    void SetVersionText(std::string text) { cVersionText = std::move(text); }
    // How often the drive watch looks at the data folder's drive.
    void SetDriveWatchPeriod(std::chrono::milliseconds period) { cDriveWatchPeriod = period; }
    // The instance channel's name (the executable's base name unless set).
    void SetInstanceName(std::string name) { cInstanceName = std::move(name); }
    // Passes of the run loop so far.
    int GetPassCount() const { return cPassCount; }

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

private:
    int RunStartAction();
    int RunPass(int& failure);
    int StopRunningInstance();
    int MoveProgram();
    int ChangeProfilePassword();
    int ResetProfile();
    void UninstallU3Data();
    void CreateReceiverWindow();
    void DestroyReceiverWindow();
    std::string InstanceName() const;

    std::string cVersionText;
    std::string cInstanceName;
    std::chrono::milliseconds cDriveWatchPeriod = DriveWatch::DefaultPeriod;
    DriveWatch cDriveWatch;
    HWND cReceiver = nullptr;
    std::unique_ptr<platform::InstanceChannel> cInstanceChannel;
    std::unique_ptr<tvnSync::CSyncRules> cRules;
    int cPassCount = 0;
};

// What a stop request ended with when the running instance did not end: none was
// running, it did not take the request, or it was still running at the wait's end.
inline constexpr int StopFoundNoInstance = 0x7E01;
inline constexpr int StopRefused = 0x7E02;
inline constexpr int StopNotEnded = 0x7E03;

// Posted to the application's receiver window by the drive watch.
inline constexpr UINT DriveRemovedMessage = WM_APP + 0x42;

// Splits the stored relaunch arguments into words: blanks separate them, double
// quotes hold blanks inside a word.
std::vector<std::u16string> SplitArguments(const std::u16string& text);
