#pragma once

// Opening web addresses in a browser on the PC. Each launcher starts its
// program with the address as its one argument, never through a shell, so
// that no address is ever read as a command or split into several.
//
// The Windows program names the launchers start ("IEXPLORE.EXE",
// "firefox.exe") stand for programs of this system: the desktop's opener for
// the system browser, "firefox" for Firefox; SetBrowserProgram replaces one.

#include <filesystem>
#include <string>

// Result codes of the secure-state operations.
inline constexpr int CodeBrowserAlreadyInState = 0x10099;

inline constexpr int kBrowserCommandLine = 0;
inline constexpr int kBrowserInternetExplorer = 1;
inline constexpr int kBrowserFirefox = 2;

class IBrowser {
public:
    virtual ~IBrowser() = default;
    virtual void LaunchBrowser(const std::u16string& url) = 0;
    virtual int EnableSecureState() = 0;
    virtual int DisableSecureState() = 0;
    virtual std::u16string GetFavoritesPath() = 0;
    virtual void SetTempPath(const std::u16string& path) = 0;
    virtual bool IsSecured() = 0;
    virtual bool IsRunning() = 0;
    virtual int GetType() = 0;
};

// The browser given on the command line; its parameters are kept, and the
// address alone is passed.
class CCommandLineBrowser : public IBrowser {
public:
    CCommandLineBrowser(std::u16string browserPath, std::u16string browserParameters);
    void LaunchBrowser(const std::u16string& url) override;
    int EnableSecureState() override { return 0; }
    int DisableSecureState() override { return 0; }
    std::u16string GetFavoritesPath() override { return {}; }
    void SetTempPath(const std::u16string&) override {}
    bool IsSecured() override { return false; }
    bool IsRunning() override { return false; }
    int GetType() override { return kBrowserCommandLine; }

    const std::u16string& BrowserParameters() const { return browserParameters_; }

private:
    std::u16string browserPath_;
    std::u16string browserParameters_;
};

class CFireFoxBrowser : public IBrowser {
public:
    CFireFoxBrowser(std::u16string first, std::u16string tempPath);
    void LaunchBrowser(const std::u16string& url) override;
    int EnableSecureState() override { return 0; }
    int DisableSecureState() override { return 0; }
    std::u16string GetFavoritesPath() override { return {}; }
    void SetTempPath(const std::u16string& path) override { tempPath_ = path; }
    bool IsSecured() override { return false; }
    bool IsRunning() override;
    int GetType() override { return kBrowserFirefox; }

private:
    std::u16string first_;
    std::u16string tempPath_;
};

// Starts the program (a Windows path, a Linux path or a name looked up in
// PATH; a name of SetBrowserProgram maps first) with the address as its
// one argument. The outcome is not examined, as on Windows.
void OpenAddressWith(const std::u16string& program, const std::u16string& url);

// Maps a Windows program name ("IEXPLORE.EXE") to a program here; an empty
// path goes back to the default.
void SetBrowserProgram(const std::u16string& windowsName, const std::filesystem::path& program);

// Tests: each launch waits for the started program to end, so that what it
// recorded can be read when LaunchBrowser returns.
void WaitForBrowsersForTests(bool wait);
