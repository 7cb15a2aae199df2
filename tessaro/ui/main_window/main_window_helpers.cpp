/*
 * Answers path, process and calendar questions, regroups dropped paths, zeroes secrets in memory
 * and fills page markup with localized text. These groups share no state and need no call order
 * between them. Within them, FirefoxIsRunning adds FirefoxProfileIsLocked on each subfolder to a
 * process count, LocalDayRange takes its start from LocalMidnight, WithCatalogueTexts escapes
 * through MarkupOf, and WipedBuffer zeroes through Wipe both before an Assign and on destruction.
 */
#include "tessaro/ui/main_window/main_window_helpers.h"

#include "platform/text/encoding.h"
#include "tessaro/adaptors/browsers/places_profiles.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/shell_helpers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <map>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

} // namespace

bool TempFolderIsPurgeable(const fs::path& temp, const fs::path& profileFolder) {
    if (temp.empty() || profileFolder.empty())
        return false;
    std::error_code error;
    // This must test the unresolved path: weakly_canonical below follows links, so a link's own
    // nature would be lost.
    if (fs::is_symlink(fs::symlink_status(temp, error)))
        return false;
    const fs::path inner = fs::weakly_canonical(temp, error);
    if (error)
        return false;
    const fs::path outer = fs::weakly_canonical(profileFolder, error);
    if (error)
        return false;
    // Whole parts are compared, not characters, so /p/prof does not count as the parent of
    // /p/profile2.
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (out->empty())
            continue;
        if (in == inner.end() || *in != *out)
            return false;
    }
    // Strictly inside: something is left after the profile folder's parts.
    for (; in != inner.end(); ++in) {
        if (!in->empty())
            return true;
    }
    // Nothing was left over: both paths name the same folder, and the profile itself must not be
    // emptied.
    return false;
}

bool FirefoxProfileIsLocked(const fs::path& profileFolder) {
    std::error_code error;
    const fs::path lock = profileFolder / "lock";
    // symlink_status looks at the link itself; its target is lock text, not an existing file, so
    // following it would find nothing.
    if (!fs::is_symlink(fs::symlink_status(lock, error)))
        return false;
    // "address:+pid", as Firefox writes it.
    const std::string target = fs::read_symlink(lock, error).string();
    if (error)
        return false;
    // For "host:+4242" the text after the last plus gives 4242. From here on, a lock whose process
    // id cannot be read counts as held.
    const std::size_t plus = target.rfind('+');
    if (plus == std::string::npos)
        return true;
    long pid = 0;
    try {
        pid = std::stol(target.substr(plus + 1));
    } catch (...) {
        return true;
    }
    // kill treats zero and negative numbers as process groups, which would not answer for one
    // process.
    if (pid <= 0)
        return true;
    // Signal 0 delivers nothing and only tests existence; EPERM means the process exists but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool FirefoxIsRunning(const fs::path& firefoxFolder) {
    if (GetProcessCount(u"firefox") > 0)
        return true;
    std::error_code error;
    // With the error code, a missing or unreadable folder ends the loop instead of throwing.
    for (auto entry = fs::directory_iterator(firefoxFolder, error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (entry->is_directory(error) && FirefoxProfileIsLocked(entry->path()))
            return true;
    }
    return false;
}

bool FirefoxIsRunning() { return FirefoxIsRunning(tvnDB::FirefoxFolder()); }

std::vector<std::list<std::u16string>> GroupDroppedFiles(const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> folders;
    std::map<std::u16string, std::list<std::u16string>> names;
    for (const std::u16string& path : paths) {
        // Stops just after the last separator: "/docs/a.txt" gives cut 6, folder "/docs" and name
        // "a.txt".
        std::size_t cut = path.size();
        while (cut > 0 && !IsSeparator(path[cut - 1]))
            --cut;
        // Without a separator there is no folder, and after a trailing one there is no name; both
        // are skipped.
        if (cut == 0 || cut == path.size())
            continue;
        const std::u16string folder = path.substr(0, cut - 1);
        // The map sorts its keys, so this list keeps the order of first appearance.
        if (!names.count(folder))
            folders.push_back(folder);
        names[folder].push_back(path.substr(cut));
    }
    std::vector<std::list<std::u16string>> selections;
    for (const std::u16string& folder : folders) {
        const std::list<std::u16string>& inside = names[folder];
        const char16_t separator = folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
        if (inside.size() == 1) {
            selections.push_back({folder + separator + inside.front()});
        } else {
            // "/d/a" and "/d/b" become {"/d", "a", "b"}.
            std::list<std::u16string> selection{folder};
            selection.insert(selection.end(), inside.begin(), inside.end());
            selections.push_back(std::move(selection));
        }
    }
    return selections;
}

long long LocalMidnight(long long when) {
    const std::time_t moment = static_cast<std::time_t>(when);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return when;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // The zone's rule decides whether midnight of that day is summer time.
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

LocalPeriod LocalDayRange(long long firstDay, long long lastDay) {
    LocalPeriod period;
    period.first = LocalMidnight(firstDay);
    const std::time_t moment = static_cast<std::time_t>(lastDay);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) {
        period.last = lastDay;
        return period;
    }
    // mktime normalizes the overflow, so January 32 becomes February 1. Taking one second off the
    // next midnight also suits days of 23 or 25 hours.
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    period.last = static_cast<long long>(std::mktime(&local)) - 1;
    return period;
}

void WipeText(std::u16string& text) {
    // Volatile keeps the compiler from dropping writes to characters that are never read again.
    volatile char16_t* characters = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        characters[i] = 0;
    text.clear();
}

WipedBuffer::WipedBuffer(std::size_t characters) : cData(characters, u'\0') {}

WipedBuffer::~WipedBuffer() { Wipe(); }

// Copies up to the first zero. The result is an ordinary string that the buffer's wiping does not
// reach.
std::u16string WipedBuffer::Text() const {
    std::u16string text;
    for (char16_t c : cData) {
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

void WipedBuffer::Assign(const std::u16string& text) {
    Wipe();
    // One place stays zero as the terminator, so longer text is cut; the empty check keeps size()
    // - 1 from wrapping around.
    const std::size_t count = cData.empty() ? 0 : std::min(text.size(), cData.size() - 1);
    for (std::size_t i = 0; i < count; ++i)
        cData[i] = text[i];
}

void WipedBuffer::Wipe() {
    volatile char16_t* characters = cData.data();
    for (std::size_t i = 0; i < cData.size(); ++i)
        characters[i] = 0;
}

namespace {

std::string MarkupOf(const std::u16string& text) {
    std::string markup;
    // A blank that ends a text (some translations keep one) would be underlined in a link.
    std::string plain = platform::Utf16ToUtf8(text);
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    // Going byte by byte is sound in UTF-8, where bytes of multibyte characters never equal ASCII
    // ones. Dropping '\r' turns "\r\n" into one break.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '&')
            markup += "&amp;";
        else if (c == '<')
            markup += "&lt;";
        else if (c == '>')
            markup += "&gt;";
        else if (c == '"')
            markup += "&quot;";
        else if (c == '\n')
            markup += "<br>";
        else if (c != '\r')
            markup += c;
    }
    return markup;
}

} // namespace

std::string WithCatalogueTexts(std::string markup) {
    std::string out;
    std::size_t from = 0;
    // The search runs over the input, not the output, so braces inside an inserted text are not
    // expanded again.
    for (std::size_t open = markup.find("{{"); open != std::string::npos; open = markup.find("{{", from)) {
        const std::size_t close = markup.find("}}", open + 2);
        if (close == std::string::npos)
            break;
        // In "a{{12}}b", open is 1 and close is 5, so the id is "12" and copying resumes at 7.
        const std::string id = markup.substr(open + 2, close - open - 2);
        // Five digits at most keep std::stoi within range; any other content is copied through
        // with its braces.
        const bool number = !id.empty() && id.size() <= 5 &&
                            std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
        out.append(markup, from, open - from);
        if (number)
            out += MarkupOf(GetLocalizedString(std::stoi(id)));
        else
            out.append(markup, open, close + 2 - open);
        from = close + 2;
    }
    // Copies the tail, including an opening "{{" that was never closed.
    out.append(markup, from, std::string::npos);
    return out;
}
