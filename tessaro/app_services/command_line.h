#pragma once

// What the program was asked to do at start: one action, flags and text values, read
// from the Windows-form command-line text (everything after the program name). A switch
// is found by its literal text anywhere in the line, the tests running in a fixed order,
// so the action tested last wins whatever the order on the line. The bracketed command
// line of a move ("--cl=[...]") is kept for the relaunched program and never read as
// switches of this start. A line may also come
// AES-encrypted as hexadecimal text after "--cryptedcmd=".
//
// A line with a switch the program does not know, a switch without its value or an
// encrypted part that does not decrypt is refused as a whole: nothing of it is applied.

#include <optional>
#include <span>
#include <string_view>
#include <string>

enum CommandLineAction : int {
    ACTION_START = 1,
    ACTION_STOP = 2,
    ACTION_DO_NOTHING = 3,
    ACTION_MOVE = 4,
    ACTION_RESET = 5,
    ACTION_QUICK_STOP = 6,
    ACTION_CHANGE_PASSWORD = 7,
    ACTION_VERSION = 8,
};

// A password, new password or old password shorter than 4 characters.
inline constexpr int CommandLinePasswordTooShort = 0x100A8;
// "--changepassword" without both "--newpwd" and "--oldpwd"; also a refused line.
inline constexpr int CommandLineIncomplete = 0x100BA;

class CommandLine {
public:
    static CommandLine* GetInstance();
    static void DeleteInstance();

    // Stores the text and parses it; 0 or the last error found. Errors on passwords do
    // not stop the parse; a refused line leaves every value as it was.
    int ParseCommandLine(const std::u16string& text);
    int Parse();

    int GetAction() const { return cAction; }
    std::u16string GetDataPath() const { return cDataPath; }
    std::u16string GetProfile() const { return cProfile; }
    std::u16string GetPassword() const { return cPassword; }
    std::u16string GetPolicy() const { return cPolicy; }
    std::u16string GetNewPassword() const { return cNewPassword; }
    std::u16string GetOldPassword() const { return cOldPassword; }
    std::u16string GetLanguage() const { return cLanguage; }
    std::u16string GetAffiliate() const { return cAffiliate; }
    std::u16string GetMoveTo() const { return cMoveTo; }
    std::u16string GetMoveToCommandLine() const { return cMoveToCommandLine; }
    std::u16string GetBrowserPath() const { return cBrowserPath; }
    std::u16string GetBrowserParameters() const { return browserParameters; }

    bool GetSkipSplashscreen() const { return cSkipSplashscreen; }
    bool GetSkipInstaller() const { return cSkipInstaller; }
    bool IsU3() const { return cU3; }
    bool GetSkipEULA() const { return cSkipEULA; }
    bool GetSkipFirstLogPanel() const { return cSkipFirstLogPanel; }
    bool GetSkipAutoUpdate() const { return cSkipAutoUpdate; }
    bool GetSkipUpdateRestriction() const { return cSkipUpdateRestriction; }
    bool GetStartSecuredBrowsing() const { return cStartSecuredBrowsing; }
    bool GetSameNameOnUpdate() const { return cSameNameOnUpdate; }
    bool IsU3Uninstall() const { return cU3Uninstall; }
    // No switch sets it.
    bool HidesPasswordCommands() const { return cHidePasswordCommands; }

    void SetAction(int action) { cAction = action; }
    void SetProfile(const std::u16string& profile) { cProfile = profile; }
    void SetPassword(const std::u16string& password) { cPassword = password; }

private:
    int RunTests();
    void ReadPasswords(std::u16string_view text, int& result);
    void ReadChangePassword(std::u16string_view text, int& result);

    int cAction = ACTION_START;
    std::u16string cDataPath;
    bool cSkipSplashscreen = false;
    bool cSkipInstaller = false;
    bool cU3 = false;
    std::u16string cProfile;
    std::u16string cPassword;
    std::u16string cPolicy;
    std::u16string cNewPassword;
    std::u16string cOldPassword;
    std::u16string cCommandeLine;
    bool cSkipEULA = false;
    bool cSkipFirstLogPanel = false;
    bool cSkipAutoUpdate = false;
    bool cSkipUpdateRestriction = false;
    std::u16string cLanguage;
    std::u16string cAffiliate;
    bool cStartSecuredBrowsing = false;
    bool cSameNameOnUpdate = false;
    std::u16string cMoveTo;
    std::u16string cMoveToCommandLine;
    bool cU3Uninstall = false;
    bool cHidePasswordCommands = false;
    std::u16string cBrowserPath;
    std::u16string browserParameters;
};

// The Windows command-line text that the parser expects, from the program's arguments
// (without the program name): a value that the parser reads between double quotes is
// quoted, as is any other argument that holds a blank. Nothing for an argument the line
// cannot carry unchanged: bytes that are not UTF-8, a double quote other than the pair
// around a whole value (or inside the bracketed line of a move), a bracketed line that
// does not close with its argument's last character, or a value holding the name of a
// switch other than "--start", which the parser would take for that switch.
std::optional<std::u16string> BuildWindowsCommandLine(std::span<const char* const> arguments);

// The clear text of an encrypted command line: hexadecimal digit pairs, decrypted with
// the built-in key, up to the first zero byte, read as UTF-8. False for an odd count or a
// character that is no hexadecimal digit, a byte count that is zero or not a multiple of
// 16, or clear text that is not UTF-8.
bool DecryptCommandLine(std::u16string_view hexadecimal, std::u16string& clear);
