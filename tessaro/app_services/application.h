#pragma once

// The base of the program-wide application object and the services it offers every
// layer: the program's own path, folder and drive, the data folder and its drive, the
// Windows version class, the recognition of older editions' executables and the
// system's proxy. The object itself (its run sequence and exit handling) is built above;
// it registers itself here so that lower layers reach it through GetApplication.
//
// Paths are the program's Windows-form paths (platform/places converts them).

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int EVENT_APP_EXIT = 1;
inline constexpr int EVENT_APP_EXIT_URGENT = 2;
inline constexpr int EVENT_APP_DATA_PATH_READY = 3;

class CApplicationNotification : public INotification {
public:
    CApplicationNotification(int event, std::u16string value = {})
        : INotification(event), cValue(std::move(value)) {}
    const std::u16string& GetValue() const { return cValue; }

private:
    std::u16string cValue;
};

// The program's version text, sent with the update query and traced at start.
std::u16string_view ProgramVersionText();

class IApplication : public Observable {
public:
    // Takes the program file name and folder from the running executable and the
    // Windows version class from the platform.
    IApplication();
    ~IApplication() override = default;

    // The whole run of the program after the command-line parse; 0 after a normal run.
    // The base has none.
    virtual int Run() { return 0; }

    // Tell the observers (every dialog) that the program is to end: event 1, or 2 for an
    // urgent exit; 0.
    virtual int RequestExit();
    virtual int RequestUrgentExit();
    // Adds the listener and marks the object changed; 0.
    virtual int AttachObserver(Observer* observer);

    // The base folder (or the command line's data folder, or the program folder) followed
    // by the branding's data-folder name; the data drive follows from it.
    virtual void SetDataPath(const std::u16string& baseFolder);
    // Sets the data path, creates the folder, lets the application migrate an older
    // edition's data and remove its executable, opens (or re-points) the program-wide
    // option file there and saves it, then announces event 3 with the data path. A
    // folder that cannot be created is reported (WarnUser) and answered with its code,
    // and nothing further is done there; 0 otherwise.
    virtual int CreateAppDataPath(const std::u16string& baseFolder);
    // State 3.
    virtual int OnExit();
    // The data-folder migration of older editions: whether an older folder should move
    // into a new data folder (and which), the move itself, and the removal of an older
    // edition's executable. The base has none of them.
    virtual bool ShouldIMigrateDataBase(std::u16string& oldFolder);
    virtual int MigrateDataBase(const std::u16string& oldFolder);
    virtual int DeleteOldExecutable();
    virtual std::u16string GetDataPath() { return cDataPath; }
    // The first two characters when the second is ":", else the whole data path.
    virtual std::u16string GetDataDrive() { return cDataDrive; }
    virtual const std::u16string& GetProgramFolder() { return cProgramFolder; }
    virtual void SetProgramFolder(const std::u16string& folder) { cProgramFolder = folder; }
    virtual std::u16string GetProgramFileName() { return cProgramFileName; }
    virtual std::u16string GetBrowserPath() { return cBrowserPath; }
    // 1 for Windows 5.x, 2 for 6.0, 3 for a later 6.x, 0 otherwise.
    virtual int GetWindowsVersion() { return cWindowsVersion; }
    // True for the executables of the program's older editions, by exact name or prefix.
    virtual bool ShouldIRemoveExeFile(const std::u16string& fileName);

    void SetBrowserPath(const std::u16string& path) { cBrowserPath = path; }
    // The folder the program was installed into (the set-up's choice); empty until set.
    virtual void SetInstalledPath(const std::u16string& folder) { cInstalledPath = folder; }
    const std::u16string& GetInstalledPath() const { return cInstalledPath; }
    // What a move asked to start when the program ends (empty: nothing).
    void SetRelaunch(const std::u16string& program, const std::u16string& arguments) {
        cRelaunchProgram = program;
        cRelaunchArguments = arguments;
    }
    const std::u16string& GetRelaunchProgram() const { return cRelaunchProgram; }
    const std::u16string& GetRelaunchArguments() const { return cRelaunchArguments; }
    int GetState() const { return cState; }
    bool IsNewDataFolder() const { return cNewDataFolder; }

    // The program folder and file name joined.
    std::u16string GetProgramPath();
    // The drive the program runs from, letter and colon.
    void GetProgramDrive(std::u16string& drive);

    // The proxy of the system's Internet settings: false unless "ProxyEnable" is 1 and
    // "ProxyServer" is not empty; a port after the first ":" is taken, else the port is
    // left as it was.
    static bool GetProxySettings(std::string& host, std::uint16_t& port);

protected:
    // Builds the notification and hands it to every observer.
    void Broadcast(int event, const std::u16string& value = {});

    std::u16string cRelaunchProgram;
    std::u16string cRelaunchArguments;
    int cState = 0;
    bool cNewDataFolder = false;

private:
    int cWindowsVersion = 0;
    std::u16string cDataPath;
    std::u16string cDataDrive;
    std::u16string cBrowserPath;
    std::u16string cInstalledPath;
    std::u16string cProgramFileName;
    std::u16string cProgramFolder;
};

// The version class of a Windows version number.
int WindowsVersionClass(unsigned major, unsigned minor);

// The data folder could not be created (with the drive-and-store context bit).
inline constexpr int CodeDataFolderNotCreated = 0x40000000 | 0x1000C;

// The program-wide option file "\infos8.dat" of the data folder.
class COptionTolvane;
COptionTolvane& ProgramOptionFile();

// Set once the program is leaving (any exit request); read from any thread.
bool IsApplicationExiting();
void SetApplicationExiting(bool exiting);

// The program-wide application object, not owned; null until the program registers it.
IApplication* GetApplication();
void SetApplication(IApplication* application);
