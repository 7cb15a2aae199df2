/*
 * Walks the folders depth first and adds up files and bytes, on a thread started by start or on
 * the caller's own through run. Everything the walk needs sits in Work, which the thread holds by
 * itself, so the count can finish after the owning object is gone. The totals reach the callback
 * only at the end of an undisturbed walk. An interruption or an exception ends the walk before
 * that, and no partial totals are reported.
 */
#include "kessaro_adapter/profiles/backup_sizing_thread.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>

#include <boost/thread/thread.hpp>

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/files/folder_listing.h"

namespace tvn::app {

namespace fs = std::filesystem;

struct BackupSizingThread::Work {
    std::vector<std::u16string> folders;
    Callback callback;
    std::function<void()> afterEachEntry;

    struct Totals {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };

    void run() const;
    void count(platform::FolderListing& folder, Totals& totals) const;
    void countEntry(const platform::FolderListing& folder, const platform::ListedEntry& entry,
                    Totals& totals) const;
};

void BackupSizingThread::Work::run() const {
    // thrown_interrupted is not a std::exception, so it has a handler of its own; without it an
    // interruption would leave run.
    try {
        Totals totals;
        for (const std::u16string& folder : folders) {
            const fs::path path = tools::toNativePath(folder);
            std::error_code error;
            // symlink_status looks at the path itself, so a top folder that is a link is skipped
            // like a missing one or a plain file.
            if (!fs::is_directory(fs::symlink_status(path, error)))
                continue;
            platform::FolderListing listing(path);
            // A top folder that exists but cannot be listed ends the whole count without a report,
            // unlike a subfolder, which is only skipped.
            if (!listing.IsOpen())
                throw fs::filesystem_error("cannot list folder", path,
                                           std::error_code(listing.Error(), std::generic_category()));
            count(listing, totals);
        }
        // Files of 10, 20 and 30 bytes plus one of 5 in a subfolder report 4 and 65.
        callback(totals.files, totals.bytes);
    } catch (const boost::thread_interrupted&) {
    } catch (const std::exception& e) {
        dbg::startLogLine("e.what()") << " = " << e.what();
    }
}

void BackupSizingThread::Work::count(platform::FolderListing& folder, Totals& totals) const {
    platform::ListedEntry entry;
    while (folder.Next(entry)) {
        countEntry(folder, entry, totals);
        if (afterEachEntry)
            afterEachEntry();
        // Listing and examining files do not notice an interruption by themselves; without this
        // line stop would wait for the whole walk.
        boost::this_thread::interruption_point();
    }
}

// Links are neither followed nor counted; an entry that cannot be examined or a
// subfolder that cannot be listed is skipped, and its siblings count.
void BackupSizingThread::Work::countEntry(const platform::FolderListing& folder,
                                          const platform::ListedEntry& entry,
                                          Totals& totals) const {
    switch (entry.type) {
    case platform::EntryType::Link:
        return;
    case platform::EntryType::Folder: {
        // The subfolder is opened by its name relative to the open parent, and count calls back
        // here for its entries, so the depth of the tree is the depth of the recursion.
        platform::FolderListing subfolder(folder, entry.name);
        if (subfolder.IsOpen())
            count(subfolder, totals);
        return;
    }
    case platform::EntryType::File: {
        struct statx status {};
        if (!folder.Status(entry.name.data(), status, STATX_SIZE))
            return;
        totals.files += 1;
        totals.bytes += status.stx_size;
        return;
    }
    case platform::EntryType::Other:
        // Neither link, folder nor file: counts as one file and adds no bytes.
        totals.files += 1;
        return;
    }
}

BackupSizingThread::BackupSizingThread(const std::vector<std::u16string>& folders,
                                       const Callback& callback,
                                       std::function<void()> afterEachEntry)
    : work(std::make_shared<Work>(Work{folders, callback, std::move(afterEachEntry)})) {}

BackupSizingThread::~BackupSizingThread() {
    if (thread && thread->get_id() == boost::this_thread::get_id()) {
        thread->detach();
        return;
    }
    stop();
}

void BackupSizingThread::start() {
    if (thread)
        return;
    std::shared_ptr<const Work> shared = work;
    // The count waits until the handle is stored: a callback that releases the last
    // owner must find it, or the object would go while start still writes to it.
    auto stored = std::make_shared<std::promise<void>>();
    std::shared_future<void> handleStored = stored->get_future().share();
    thread = std::make_shared<boost::thread>([shared, handleStored] {
        handleStored.wait();
        shared->run();
    });
    stored->set_value(); // nothing of this object is touched after this line
}

void BackupSizingThread::stop() {
    if (!thread)
        return;
    thread->interrupt();
    // A thread cannot join itself, so a stop called from the counting thread only requests the
    // interruption.
    if (thread->joinable() && thread->get_id() != boost::this_thread::get_id())
        thread->join();
    // With the handle gone, a later start begins a new count.
    thread.reset();
}

void BackupSizingThread::run() { work->run(); }

} // namespace tvn::app
