#include "kessaro_crawler/crawler/crawl_thread.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "platform/text/encoding.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace tvn::crawler {

namespace {
std::atomic<std::uint64_t> serviceStartTime{CurrentFileTime()};
} // namespace

std::atomic<std::uint64_t>& ServiceStartTime() { return serviceStartTime; }

void LowerThreadPriorityToIdle() {
    // The lowest nice value of the thread alone, not of the process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

namespace Crawler {

namespace {

constexpr std::uint64_t FileTimeUnitsPerSecond = 10'000'000ULL;
constexpr std::uint64_t RestartAfterSeconds = 864000; // 10 days
constexpr std::uint64_t QuietSeconds = 900;
constexpr std::uint64_t VeryFastQuietSeconds = 2;

// Seconds from `from` to now; a zero time counts as long ago.
std::uint64_t SecondsSince(std::uint64_t from, std::uint64_t now) {
    if (from == 0)
        return ~std::uint64_t{0};
    return from >= now ? 0 : (now - from) / FileTimeUnitsPerSecond;
}

void Dump(const std::u16string& line) {
    if (!RunOptions::Instance().dumpCrawler)
        return;
    std::cout << platform::Utf16ToUtf8(line) << "\n" << std::flush;
}

HANDLE CreateManualResetEvent() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::u16string JoinPath(const std::u16string& directory, const std::u16string& name) {
    if (!directory.empty() && directory.back() == u'\\')
        return directory + name;
    return directory + u"\\" + name;
}

} // namespace

CrawlThread::CrawlThread() : wakeEvent(CreateManualResetEvent()) {}

CrawlThread::~CrawlThread() {
    RequestCrawlStop();
    Wait();
    if (wakeEvent)
        CloseHandle(wakeEvent);
}

void CrawlThread::RequestCrawlStop() {
    stopRequested = true;
    RequestStop();
    SetEvent(wakeEvent);
}

bool CrawlThread::Restart() {
    RequestCrawlStop();
    Wait();
    running = false;
    ResetEvent(wakeEvent);
    {
        CriticalSectionLock hold(lock);
        stopRequested = false;
    }
    return Start();
}

void CrawlThread::Run() {
    // Crawling never competes with the user.
    LowerThreadPriorityToIdle();
    CrawlLoop();
}

void CrawlThread::CrawlLoop() {
    running = true;
    do {
        try {
            for (;;) {
                CheckStopAndThrottle();
                CrawlNextDirectory();
            }
        } catch (const AbortCrawlException&) {
        }
    } while (OnPassEnd());
}

void CrawlThread::CheckStopAndThrottle() {
    if (stopRequested)
        throw AbortCrawlException();
    manager->Throttle();
}

std::u16string CrawlThread::BuildSearchPattern(const std::u16string& directory) {
    return directory + u"\\" + u"*";
}

void CrawlThread::CrawlNextDirectory() {
    std::u16string dir;
    bool forced = false;
    state->GetNextDirectoryToCrawl(dir, forced);
    Dump(u"Dir to crawl: " + dir);
    if (dir.empty())
        throw AbortCrawlException();
    if (!forced && !manager->IsDirectoryToCrawl(dir)) {
        Dump(u"Not to backup: " + dir);
        if (state->HasForcedNode(dir))
            state->MarkDirectoryCrawled(dir);
        else
            state->RemoveDirectory(dir);
        return;
    }
    const std::u16string pattern = BuildSearchPattern(dir);
    try {
        // Links are never entered: a link to an ancestor would loop, and a
        // link leaves the chosen folders.
        std::vector<std::u16string> files;
        std::vector<std::u16string> names;
        // A folder below the chosen ones is opened without following a link:
        // one swapped in after its parent was listed is not entered.
        const int error = ListFilesAndSubfolders(pattern, files, names, LeadsToChosenFolder(dir));
        if (error != 0 && error != ENOENT && error != ENOTDIR)
            Log::Instance().Write(u"Cannot list folder " + dir + u": " +
                                  platform::Utf8ToUtf16(std::strerror(error)));
        Dump(u"Enumerating directories in: " + pattern + u" - " + dir);
        std::vector<std::u16string> fullPaths;
        fullPaths.reserve(names.size());
        for (const auto& name : names) {
            if (RunOptions::Instance().dumpCrawler)
                Log::Instance().Write(u"Adding " + name + u" for crawling");
            fullPaths.push_back(JoinPath(dir, name));
            Dump(u"Crawler adding directory to queue: " + fullPaths.back());
        }
        state->AddDirectories(fullPaths, false, forced);
        if (!forced && !manager->AreFilesToCrawl(dir)) {
            Dump(u"Folder is not to crawl: " + pattern + u" / " + dir);
        } else {
            for (const auto& name : files) {
                const std::u16string fullPath = JoinPath(dir, name);
                Dump(u"Crawler adding file to queue: " + fullPath);
                CheckStopAndThrottle();
                manager->AddCrawledFile(fullPath, forced);
            }
        }
    } catch (const Quillon::FileNotFoundException&) {
    } catch (const Quillon::UnauthorizedAccessException&) {
    } catch (const Quillon::IOException&) {
    }
    state->MarkDirectoryCrawled(dir);
}

bool CrawlThread::LeadsToChosenFolder(const std::u16string& dir) {
    const auto trimmed = [](std::u16string path) {
        while (path.size() > 3 && path.back() == u'\\')
            path.pop_back();
        return path;
    };
    const std::u16string folder = trimmed(dir);
    for (const auto& chosen : FoldersToBackup()) {
        const std::u16string path = trimmed(chosen);
        if (path == folder || path.starts_with(folder.ends_with(u'\\') ? folder : folder + u"\\"))
            return true;
    }
    return false;
}

bool CrawlThread::OnPassEnd() {
    running = false;
    if (stopRequested)
        return false;
    if (passPending.exchange(false)) {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().BackupStatistics1.dateCrawlingLastFinished.timeRaw =
            static_cast<std::int64_t>(CurrentFileTime());
    } else if (ShouldRestart()) {
        Log::Instance().Write(u"---- Restarting crawler ---- ");
        RestartCrawl();
        for (const auto& folder : FoldersToBackup())
            state->AddDirectory(folder, false, true);
    }
    WaitForSingleObject(wakeEvent, idleWaitMs);
    CriticalSectionLock hold(lock);
    if (stopRequested)
        return false;
    ResetEvent(wakeEvent);
    running = true;
    return true;
}

bool CrawlThread::ShouldRestart() {
    if (restartRequested.exchange(false)) {
        Log::Instance().Write(u"Forcing immediate restart of crawler");
        return true;
    }
    const std::uint64_t quiet =
        RunOptions::Instance().veryFast != 0 ? VeryFastQuietSeconds : QuietSeconds;
    std::uint64_t lastFinished = 0;
    {
        const std::lock_guard guard(Configuration::Lock());
        lastFinished = static_cast<std::uint64_t>(
            Configuration::Instance().BackupStatistics1.dateCrawlingLastFinished.timeRaw);
    }
    const std::uint64_t now = CurrentFileTime();
    return SecondsSince(lastFinished, now) > RestartAfterSeconds &&
           SecondsSince(ServiceStartTime(), now) > quiet && WatchEnabled();
}

void CrawlThread::RestartCrawl() {
    passPending = true;
    state->AddDirectories(FoldersToBackup(), false, false);
    const std::lock_guard guard(Configuration::Lock());
    Configuration::Instance().BackupStatistics1.dateCrawlingLastStarted.timeRaw =
        static_cast<std::int64_t>(CurrentFileTime());
}

bool CrawlThread::RequestCrawl(const std::u16string& path, bool forced, bool subtree) {
    if (!forced && !manager->IsDirectoryToCrawl(path))
        return false;
    state->AddDirectory(path, forced, subtree);
    passPending = true;
    // An idle crawl takes the request now rather than at its next wake.
    SetEvent(wakeEvent);
    return true;
}

std::vector<std::u16string> CrawlThread::FoldersToBackup() {
    if (foldersToBackup)
        return foldersToBackup();
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().FoldersToBackup;
}

bool CrawlThread::WatchEnabled() {
    if (fileSystemWatchEnabled)
        return fileSystemWatchEnabled();
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().enable2FileSystemWatch;
}

} // namespace Crawler

} // namespace tvn::crawler
