#pragma once

// Small rules of the main window that stand on their own: which temporary
// folder may be emptied at closing, whether Firefox holds its profile, how
// dropped files are handed to the file copy, the local days of a calendar
// range, how secrets held in memory are wiped, and the program's own pages in
// the current language.

#include <filesystem>
#include <list>
#include <string>
#include <vector>

// True when `temp` lies strictly inside `profileFolder` (after resolving links
// and "..") and is no link itself: only such a folder is emptied at closing.
bool TempFolderIsPurgeable(const std::filesystem::path& temp, const std::filesystem::path& profileFolder);

// True when a process whose executable name holds "firefox" runs, or when the
// profile folder's lock ("lock" naming a live process, as Firefox writes it on
// Linux) is held. The folder defaults to Firefox's own (~/.mozilla/firefox).
bool FirefoxIsRunning();
bool FirefoxIsRunning(const std::filesystem::path& firefoxFolder);
// The lock of one profile folder.
bool FirefoxProfileIsLocked(const std::filesystem::path& profileFolder);

// A page of the program (UTF-8 markup) with each "{{<id>}}" replaced by the
// catalogue's text of that id in the current language, escaped for the markup,
// its line breaks kept.
std::string WithCatalogueTexts(std::string markup);

// Dropped paths as the file copy takes them: one selection per folder, in the
// order the folders first appear; a selection of one file holds its full path,
// of several the folder first and then each name. Paths are kept whole.
std::vector<std::list<std::u16string>> GroupDroppedFiles(const std::vector<std::u16string>& paths);

// The local midnight that begins the local day of `when` (seconds since 1970),
// by the time zone's own rule for that day.
long long LocalMidnight(long long when);
// The calendar period of the local days from `firstDay` to `lastDay`: from the
// first day's local midnight to the last second of the last day.
struct LocalPeriod {
    long long first = 0;
    long long last = 0;
};
LocalPeriod LocalDayRange(long long firstDay, long long lastDay);

// Overwrites the text's characters before it goes.
void WipeText(std::u16string& text);

// A fixed buffer of wide characters for a secret (an online login or
// password), zeroed when it goes.
class WipedBuffer {
public:
    explicit WipedBuffer(std::size_t characters);
    ~WipedBuffer();
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    char16_t* data() { return cData.data(); }
    std::size_t size() const { return cData.size(); }
    std::u16string Text() const;
    void Assign(const std::u16string& text);
    void Wipe();

private:
    std::vector<char16_t> cData;
};
