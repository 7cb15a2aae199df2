/*
 * Turns the file changes below one root into raw buffers and hands them to a decoder on a thread
 * of their own. The constructor sets up the tree watcher, the queue and the decoder; the read loop
 * then encodes each batch into the queue the decoder was built with. Whatever cannot be followed
 * goes round the queue, as a loss told straight to the decoder's observers. Ending takes a stop,
 * which wakes the read, and then a join.
 */
#include "kessaro_adapter/live/disk_watcher.h"

#include "kessaro_adapter/tools/native_path.h"
#include "platform/text/file_names.h"
#include "platform/watch/tree_watcher.h"

#include <cstring>

namespace tvn::live {

namespace {

// A name relative to the root in the raw form: UTF-16, "\" between elements.
std::u16string rawName(const std::string& relative) {
    std::u16string name;
    std::size_t start = 0;
    // The bound is inclusive, so an empty name still makes one pass and gives an empty result.
    // With "a/b" the passes start at 0 and 2: "a" is added, then "\" and "b", and start becomes 4,
    // past the size 3.
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (start > 0)
            name += u'\\';
        platform::AppendFileNameAsUtf16(name, std::string_view(relative).substr(start, end - start));
        start = end + 1;
    }
    return name;
}

} // namespace

DiskWatcher::DiskWatcher(std::u16string root, const std::vector<std::u16string>& excluded,
                         std::unique_ptr<platform::WatchEventSource> source)
    : root(std::move(root)), impl(std::make_shared<WatcherImpl>()) {
    impl->watcher = std::make_unique<platform::TreeWatcher>(
        platform::TreeWatcher::Options{},
        source ? std::move(source) : platform::MakeInotifyEventSource());
    for (const auto& folder : excluded)
        impl->watcher->ExcludeFolder(tools::toNativePath(folder));
    // A failure is not thrown: the errno stays in openError until the thread runs, when observers
    // can already be registered to hear of it.
    impl->watcher->AddRoot(tools::toNativePath(this->root), &impl->openError);
    impl->rawQueue = std::make_shared<DiskEventQueue>();
    impl->decoder = std::make_shared<DiskEventDecoder>(this->root, impl->rawQueue);
}

DiskWatcher::~DiskWatcher() {
    // Stop must come first: with a quiet root the read loop would otherwise keep waiting and the
    // join with it.
    stop();
    join();
}

void DiskWatcher::start() {
    if (!thread.joinable())
        thread = std::jthread([this] { run(); });
}

void DiskWatcher::stop() { impl->watcher->Stop(); }

// The decoder ends with its watcher, so that nothing reaches the observers after.
void DiskWatcher::join() {
    if (thread.joinable())
        thread.join();
    impl->decoder->interrupt();
    impl->decoder->join();
}

void DiskWatcher::addObserver(const IDiskWatcher::ObserverPtr& observer) {
    if (impl->decoder)
        impl->decoder->addObserver(observer);
}

void DiskWatcher::lost(const std::string& reason) {
    // This bypasses rawQueue, so a loss can reach the observers before changes still queued.
    impl->decoder->notifyObservers(std::make_shared<DiskEventsLost>(root, reason));
}

void DiskWatcher::run() {
    if (impl->openError != 0) {
        lost(std::string("cannot watch the folder: ") + std::strerror(impl->openError));
        return;
    }
    impl->decoder->start();
    auto& watcher = *impl->watcher;
    for (;;) {
        platform::ChangeBatch batch;
        const auto result = watcher.Read(batch);
        if (result == platform::TreeWatcher::ReadResult::Stopped)
            break;
        if (result == platform::TreeWatcher::ReadResult::Failed) {
            lost("reading the changes failed");
            break;
        }
        std::vector<RawChange> changes;
        changes.reserve(batch.records.size());
        for (const auto& record : batch.records)
            changes.push_back(RawChange{static_cast<std::uint32_t>(record.action), rawName(record.name)});
        // A batch may carry only flags and no records; then nothing is queued.
        if (!changes.empty()) {
            const auto buffer = encodeRawChanges(changes);
            // A refused buffer drops the whole batch, but reading goes on.
            if (!impl->rawQueue->push(buffer.data(), buffer.size()))
                lost("too many changes waiting");
        }
        if (batch.overflowed)
            lost("the system's change queue overflowed");
        if (!batch.unwatchedFolders.empty())
            lost(DiskEventsLost::kWatchLimitReason);
        if (!batch.lostRoots.empty()) {
            lost("the folder is gone");
            break;
        }
    }
    // Needed when the loop ended by itself, without anyone calling stop; join interrupts once
    // more.
    impl->decoder->interrupt();
}

std::vector<std::shared_ptr<IDiskWatcher>>
DiskWatcherFactory::create(const std::vector<std::u16string>& roots) {
    std::vector<std::shared_ptr<IDiskWatcher>> watchers;
    for (const auto& root : roots)
        watchers.push_back(std::make_shared<DiskWatcher>(
            root, excluded, sourceFactory ? sourceFactory() : nullptr));
    return watchers;
}

} // namespace tvn::live
