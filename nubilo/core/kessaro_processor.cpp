/*
 * Runs one backup through the engine's facade and reports its course to a progress window by
 * messages. Run calls RunBackup, which checks the account, hands over the settings, launches the
 * engine and lets PollProgress loop until a cancel or until the statistics show nothing left.
 * Texts are sent, since they point into the caller's strings; counts and the end are posted. The
 * event notifier works beside the run on the thread that calls notify, and holds a window handle
 * of its own.
 */
#include "nubilo/core/kessaro_processor.h"

#include "nubilo/core/facade_calls.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/message_queue.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace Kessaro {

namespace {

using nubilo::Facade;
using nubilo::PluginSleep;
using nubilo::Text;

constexpr int PollsBeforeStatistics = 100;

// The row sits on this stack frame and borrows both texts, so it must be sent: SendMessageW
// returns only once the window has handled it.
void SendRowTo(HWND window, const char16_t* operation, const char16_t* status, float percent = 0) {
    ProgressRow row{operation, status, percent};
    SendMessageW(window, WM_PROGRESS_ROW, 0, reinterpret_cast<LPARAM>(&row));
}

void SendStatusTo(HWND window, const std::u16string& text) {
    SendMessageW(window, WM_PROGRESS_STATUS, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A value outside the listed ones gives an empty text, and CheckAccount then shows a result row
// with an empty status.
std::u16string UserAuthErrorText(KessaroNative::Facade::UserAuthError error) {
    switch (error) {
    case KessaroNative::Facade::UserAuthErrorNoError: return u"UserAuthErrorNoError.";
    case KessaroNative::Facade::UserAuthErrorGeneric: return u"UserAuthErrorGeneric.";
    case KessaroNative::Facade::UserAuthErrorNotExistant: return u"UserAuthErrorNotExistant.";
    case KessaroNative::Facade::UserAuthErrorPasswordNotValid: return u"UserAuthErrorPasswordNotValid.";
    case KessaroNative::Facade::UserAuthErrorAccountExpired: return u"UserAuthErrorAccountExpired.";
    case KessaroNative::Facade::UserAuthErrorAccountFull: return u"UserAuthErrorAccountFull.";
    }
    return {};
}

// The facade takes each list as pointers to NUL-terminated copies and a count.
// A count as the progress messages carry it: 32 unsigned bits.
WPARAM MessageCount(std::int64_t count) {
    // Clamping turns -1 into 0 and 5000000000 into 4294967295, where a plain cast would make -1 a
    // huge range.
    return static_cast<WPARAM>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
}

// The program names folders by its drive letters ("E:\\Docs"); the engine names them by
// the file system's own paths under its one root "C:" ("C:/media/stick/Docs"), and opens
// nothing under the program's letters. Paths without a letter pass as they are.
std::vector<std::u16string> EngineFolders(const std::vector<std::u16string>& folders) {
    std::vector<std::u16string> paths;
    paths.reserve(folders.size());
    for (const std::u16string& folder : folders) {
        // Only a letter followed by a colon counts: "C:\\home\\ann" becomes "C:/home/ann", while
        // "/home/ann" is copied unchanged.
        const bool lettered = folder.size() >= 2 && folder[1] == u':' &&
                              ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'));
        paths.push_back(lettered ? u"C:" + platform::Utf8ToUtf16(platform::ToLinuxPathText(folder)) : folder);
    }
    return paths;
}

std::vector<const char16_t*> Pointers(const std::vector<std::u16string>& list) {
    std::vector<const char16_t*> pointers;
    pointers.reserve(list.size());
    for (const auto& text : list)
        pointers.push_back(text.c_str());
    return pointers;
}

} // namespace

bool CheckAccount(HWND window, const std::u16string& login, const std::u16string& password) {
    const std::u16string verifying = Text(4419);
    if (window != nullptr)
        SendStatusTo(window, verifying);
    // Without a check object the polling and the verdict are skipped: the result row stays empty
    // and the account counts as refused.
    nubilo::ScopedCheckLogin check(Facade().CreateCheckLogin());
    std::u16string result;
    bool success = false;
    if (check) {
        check->Check(login.c_str(), password.c_str());
        while (!check->IsFinished())
            PluginSleep(100);
    }
    if (window != nullptr)
        SendRowTo(window, verifying.c_str(), login.c_str());
    if (check) {
        // The server error is asked first and wins even when the check also reports a login.
        if (check->GetServerError()) {
            result = Text(4421);
        } else if (check->IsLoggedIn()) {
            result = Text(4420);
            success = true;
        } else {
            result = UserAuthErrorText(check->GetUserAuthError());
        }
    }
    if (window != nullptr)
        SendRowTo(window, verifying.c_str(), result.c_str());
    return success;
}

CKessaroProcessor::CKessaroProcessor(std::u16string login, std::u16string password,
                                     std::vector<std::u16string> folders,
                                     std::vector<std::u16string> extensions,
                                     std::vector<std::u16string> excludedFolders)
    : login_(std::move(login)), password_(std::move(password)), folders_(std::move(folders)),
      extensions_(std::move(extensions)), excludedFolders_(std::move(excludedFolders)) {}

CKessaroProcessor::~CKessaroProcessor() {
    // The thread has to end here, while the strings and lists it reads still exist; they are
    // destroyed before the base class is.
    StopAndJoin();
}

void CKessaroProcessor::SendStatus(const std::u16string& text) {
    // One fetch into a local makes the test and the send use the same handle.
    if (HWND window = Window())
        SendStatusTo(window, text);
}

void CKessaroProcessor::SendRow(const std::u16string& operation, const std::u16string& status) {
    if (HWND window = Window())
        SendRowTo(window, operation.c_str(), status.c_str());
}

int CKessaroProcessor::Run() {
    std::u16string endMessage;
    int endFlag = 0;
    try {
        RunBackup(endMessage, endFlag);
    } catch (...) {
        // A facade failure ends the run as failed, never the process; the engine may
        // have been launched, so it is asked to stop.
        endMessage = Text(1302);
        endFlag = 1;
        // A second failure is swallowed so that the end message below still goes out.
        try {
            Facade().StopKessaro();
        } catch (...) {
        }
    }
    // Cancelled runs and runs with nothing left arrive with an empty message, so only failures are
    // shown here.
    if (!endMessage.empty() && Window() != nullptr) {
        SendRow(endMessage, u"");
        SendStatus(endMessage);
    }
    PostMessageW(Window(), WM_PROGRESS_END, static_cast<WPARAM>(endFlag), endCode_.load());
    return 0;
}

void CKessaroProcessor::RunBackup(std::u16string& endMessage, int& endFlag) {
    Facade().SetBackupMode(KessaroNative::BackupModeCustom);
    Facade().SetProfileName(nubilo::State().profileName.c_str());
    // A refused account returns before credentials or lists are handed over; nothing was launched,
    // so nothing needs stopping.
    if (!CheckAccount(Window(), login_, password_)) {
        endMessage = Text(4433);
        endFlag = 1;
        return;
    }
    Facade().SetCredentials(login_.c_str(), password_.c_str());
    // Owns the converted texts that `folders` points to, as `left` does for `excluded`; a
    // temporary would leave the pointers dangling during the facade call.
    const std::vector<std::u16string> chosen = EngineFolders(folders_);
    auto folders = Pointers(chosen);
    Facade().SetBackupFolders(folders.data(), static_cast<int>(folders.size()));
    auto extensions = Pointers(extensions_);
    Facade().SetExtensionToBackupFilter(extensions.data(), static_cast<int>(extensions.size()));
    const std::vector<std::u16string> left = EngineFolders(excludedFolders_);
    auto excluded = Pointers(left);
    Facade().SetBackupFoldersToExclude(excluded.data(), static_cast<int>(excluded.size()));
    if (!Facade().LaunchKessaro(false, true, u"Nubilo.exe")) {
        endMessage = Text(4422);
        endFlag = 1;
        return;
    }
    // A provisional range, standing until PollProgress sees a file count other than 0.
    PostMessageW(Window(), WM_PROGRESS_RANGE, 100, 0);
    SendStatus(Text(4455));
    // The engine already runs: a cancel during this wait must reach it at once.
    for (int slice = 0; slice < 20 && !IsCancelled(); ++slice)
        PluginSleep(100);
    // The engine is running by now, so a failure does not return but falls through to StopKessaro.
    // A cancelled start-up wait comes this way too, and PollProgress then ends without a single
    // poll.
    if (!Facade().NotifyServiceToWriteToPipe()) {
        endMessage = Text(4423);
        endFlag = 1;
    } else {
        Facade().ApplyConfiguration(false);
        Facade().RestartDiskCrawling();
        PollProgress(endMessage);
        if (Window() != nullptr) {
            SendRow(Text(4425), Text(4432));
            SendStatus(Text(4432));
        }
    }
    Facade().StopKessaro();
    // Three seconds that a cancel does not shorten, unlike the start-up wait; the end is posted
    // only afterwards.
    for (int wait = 0; wait < 30; ++wait)
        PluginSleep(100);
}

void CKessaroProcessor::PollProgress(std::u16string& endMessage) {
    const std::u16string canceling = Text(4407);
    const std::u16string nothingToSend = Text(4424);
    std::uint64_t polls = 0;
    std::int64_t lastRange = 0;
    while (IsRunning() && !IsCancelled()) {
        const KessaroNative::BackupProgressState state = Facade().GetProgressInfo();
        if (state.phase == 1)
            SendStatus(Text(4467));
        // Only changes are posted: counts of 0, 40, 40 give one message, for 40.
        if (state.filesToBackUp != lastRange) {
            lastRange = state.filesToBackUp;
            PostMessageW(Window(), WM_PROGRESS_RANGE, MessageCount(lastRange), 0);
        }
        PostMessageW(Window(), WM_PROGRESS_POSITION, MessageCount(state.filesUploaded), 0);
        PluginSleep(100);
        ++polls;
        // The first 99 polls stop here. At 100 ms each, the statistics are first asked after about
        // ten seconds, then on each further poll.
        if (polls < PollsBeforeStatistics)
            continue;
        std::int64_t done = 0;
        // Starts at 1 so that a call that leaves it unwritten does not read as nothing remaining.
        std::int64_t remaining = 1;
        Facade().GetBackupProgressStats(&done, &remaining);
        if (remaining == 0) {
            SendRow(canceling, nothingToSend);
            endMessage.clear();
            // Ends the loop through its own condition; with the message cleared, Run reports flag
            // 0.
            Cancel();
        }
    }
}

void CKessaroProcessor::RestartRunningBackup(bool restart) {
    // The facade is asked only while an uncancelled run is going on.
    if (IsRunning() && !IsCancelled() && Facade().IsBackupRunning())
        Facade().RestartBackup(restart);
}

// Drops at most one trailing backslash, then at most one slash, and returns what follows the last
// backslash: "C:\\docs/" gives "docs". If that backslash is the first or last character, the
// trimmed path is returned whole, so "\\a" stays "\\a".
std::u16string LogFileName(std::u16string path) {
    if (path.size() > 1 && path.back() == u'\\')
        path.pop_back();
    if (path.size() > 1 && path.back() == u'/')
        path.pop_back();
    const auto last = path.rfind(u'\\');
    if (last != std::u16string::npos && last > 0 && last + 1 < path.size())
        return path.substr(last + 1);
    return path;
}

namespace {

std::u16string BoundedText(const char16_t* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    return std::u16string(text, length);
}

} // namespace

// The message lock is held throughout, so the row and status of one record are not mixed with
// those of another thread's record.
void CEventNotifier::notify(KessaroNative::CrawlerLogMessage* message, bool) {
    std::lock_guard messages(messageLock_);
    HWND window = Window();
    if (window == nullptr || message == nullptr)
        return;
    // The record comes from another library: its texts are read within their fields.
    const std::u16string path = BoundedText(message->path, std::size(message->path));
    const std::u16string text = BoundedText(message->text, std::size(message->text));
    float percent = 0;
    // 0.5 becomes 50; a value outside 0 to 1, or another message type, leaves 0.
    if (message->messageType == KessaroNative::MessageTypeFileProgress && message->progress >= 0 &&
        message->progress <= 1)
        percent = message->progress * 100;
    if (message->messageType >= 0 && message->messageType <= 2) {
        if (!path.empty()) {
            const std::u16string name = LogFileName(path);
            SendRowTo(window, name.c_str(), text.c_str(), percent);
            SendStatusTo(window, text + u" " + name);
        } else {
            SendRowTo(window, text.c_str(), nullptr, percent);
            SendStatusTo(window, text);
        }
    }
    // Independent of the type: code 6 with type 2 gives the file's row and then this one, with the
    // text alone.
    if (message->resultCode > 3)
        SendRowTo(window, text.c_str(), nullptr);
    // Codes 5 and 13 also exceed 3, so the row above precedes the posted state.
    if (message->resultCode == 5)
        PostMessageW(window, WM_PROGRESS_ACTIVE, 1, 0);
    if (message->resultCode == 13)
        PostMessageW(window, WM_PROGRESS_ACTIVE, 0, 0);
}

void CEventNotifier::notify(int) {
    // Waits for a log message in progress to finish and does nothing else.
    std::lock_guard messages(messageLock_);
}

void CEventNotifier::SetWindow(HWND window) {
    std::lock_guard lock(windowLock_);
    window_ = window;
}

HWND CEventNotifier::Window() {
    std::lock_guard lock(windowLock_);
    return window_;
}

CEventNotifier& EventNotifier() {
    static CEventNotifier notifier;
    return notifier;
}

} // namespace Kessaro
