#pragma once

// The thread that walks the folders to back up, one directory per step, depth
// first, hands every regular file it meets to the queue manager and records in
// the crawling state which directories are done. Symbolic links are never
// followed and only regular files are handed over.

#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/crawler/crawling_state.h"
#include "platform/files/folder_listing.h"
#include "platform/files/status_readers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvn::crawler {

// What the crawl asks of the queue manager.
class CrawlerManager {
public:
    virtual ~CrawlerManager() = default;
    // Returns when the crawl may go on; true when it held the crawl back 5 ms or more
    // (told by the manager, which knows whether it waited: no clock read a file).
    virtual bool Throttle() = 0;
    // Examines one file and queues it when it is to be backed up; `force`
    // skips the file filter.
    virtual bool AddFile(const std::u16string& path, bool force) = 0;
    // As AddFile, for a file the crawl met: one that waits unchanged stays as
    // it waits.
    virtual bool AddCrawledFile(const std::u16string& path, bool force) { return AddFile(path, force); }
    // As AddCrawledFile, for a regular file the crawl has read through its
    // folder's descriptor: the file is not looked up by its path again.
    virtual bool AddCrawledFile(const std::u16string& path, bool force, const FileInfo& info,
                                bool readable) {
        (void)info;
        (void)readable;
        return AddCrawledFile(path, force);
    }
    virtual bool IsDirectoryToCrawl(const std::u16string& path) = 0;
    virtual bool AreFilesToCrawl(const std::u16string& path) = 0;
};

// The calling thread yields to every thread of normal priority; there is no
// way back without privileges.
void LowerThreadPriorityToIdle();

// The process's start as a file time; zero waives the quiet period after a
// start (the controller clears it when the client's window shows).
std::atomic<std::uint64_t>& ServiceStartTime();

namespace Crawler {

class CrawlThread : public Quillon::ThreadUtils::ThreadRename {
public:
    CrawlThread();
    // Asks a running thread to stop and waits for it.
    ~CrawlThread() override;

    // Puts a directory up for crawling; false when it is not forced and not
    // to be crawled. Any thread.
    bool RequestCrawl(const std::u16string& path, bool forced, bool subtree);

    // Asks the thread to stop at its next check and wakes an idle one.
    void RequestCrawlStop();
    // Stops a running thread, waits for it and starts a new one.
    bool Restart();

    // The thread body: idle priority, then the crawl loop.
    void Run();

    // Set by the queue manager right after construction; not owned.
    CrawlerManager* manager = nullptr;
    CrawlingState* state = nullptr;

    std::atomic<bool> stopRequested{false};
    // Manual reset; wakes an idle crawl and a stop.
    HANDLE wakeEvent = nullptr;
    std::atomic<bool> restartRequested{false};
    // True while a pass is worked on.
    std::atomic<bool> running{false};
    // A pass was started or work was asked for since the last pass end.
    std::atomic<bool> passPending{false};
    CriticalSection lock;

    // Tests shorten the idle wait between passes.
    std::uint32_t idleWaitMs = 2000;
    // The pause before a folder that could not be opened for want of
    // descriptors or memory is tried again; tests shorten it.
    std::uint32_t retryWaitMs = 1000;
    // The folders a restart puts up again; the configuration's by default.
    std::function<std::vector<std::u16string>()> foldersToBackup;
    // The configuration's enable2FileSystemWatch by default.
    std::function<bool()> fileSystemWatchEnabled;

    // One step each; public for the tests that drive a crawl by hand.
    void CrawlLoop();
    void CheckStopAndThrottle();
    void CrawlNextDirectory();
    bool OnPassEnd();
    bool ShouldRestart();
    void RestartCrawl();
    static std::u16string BuildSearchPattern(const std::u16string& directory);

protected:
    void Execute() override { Run(); }

private:
    std::vector<std::u16string> FoldersToBackup();
    struct ListedFolder;
    class NextFolderLister;
    static std::unique_ptr<ListedFolder> ListFolder(const std::u16string& dir,
                                                    const std::vector<std::u16string>& chosenFolders,
                                                    bool ahead);
    static std::unique_ptr<ListedFolder> ListAhead(const std::u16string& dir,
                                                   const std::vector<std::u16string>& chosenFolders);
    void ListNextAhead();
    void CollectListedAhead();
    void DropListedAhead();
    void EndPass();
    std::unique_ptr<ListedFolder> TakeListedAhead(const std::u16string& dir);
    void NoteFoldersOf(const std::u16string& dir, std::vector<std::u16string>& folders);
    void HandOverFiles(const std::u16string& dir, ListedFolder& listed, bool forced);
    bool WatchEnabled();
    void WaitBeforeRetry();

    // The folder last refused for want of descriptors or memory: logged once.
    std::u16string retryFolder_;
    // The threads that read the files' statuses of a folder; started by the crawl
    // thread (so at its priority) and ended with each pass and with this object.
    platform::StatusReaders statusReaders_;
    // Whether the last throttle held the crawl back.
    bool heldBack_ = false;
    // The folders of the folder last listed with folders, and which of them comes next.
    std::vector<std::u16string> siblings_;
    std::size_t nextSibling_ = 0;
    // Lists the next folder off this thread while it hands over the files of the one
    // before (after the readers: it goes first); null where one core is all there is, or
    // where its thread could not be started.
    std::unique_ptr<NextFolderLister> lister_;
    // The next folder is being listed by the lister, not collected yet.
    bool listingAhead_ = false;
    // The next folder, listed while the status threads read the one before (after the
    // lister: it goes first).
    std::unique_ptr<ListedFolder> listedAhead_;
};

} // namespace Crawler

} // namespace tvn::crawler
