#pragma once

// What a dispatcher tells the rest of the crawler about its files: the
// "Transferring" line and event record of a file taken, the progress with a
// smoothed transfer rate, and each file's result. A prefetcher's file gets its
// line only once something is reported about it, so a file the service merely
// wants costs the logs nothing.

#include "kessaro_crawler/upload/result_codes.h"
#include "kessaro_crawler/upload/transfer_rate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tvn::crawler::Model {

class DispatcherNotifier {
public:
    // (text, fraction, rate text): the progress the user-interface manager shows.
    using ProgressRelay = std::function<void(const std::u16string&, float, const std::u16string&)>;

    struct Services {
        ProgressRelay relay;
        // Where the "Transferring" lines go; the crawler's log when empty.
        std::function<void(std::u16string_view)> log;
        // Now as a file time; the real clock when empty.
        std::function<int64_t()> clock;
    };

    explicit DispatcherNotifier(Services services = {});

    // Set by the dispatcher before each file.
    std::atomic<bool> prefetch{false};

    void Announce(const std::u16string& path, int64_t size);
    // A prefetched file: its line is never written.
    void DropPending();
    void FlushPending();
    void NotifyResult(ErrorLevel level, const std::u16string& path, ResultCode code);
    void OnStatus(const std::u16string& text, ErrorLevel level);
    void OnTransferProgress(const std::u16string& text, float fraction, int64_t bytes, bool isTransfer);

    // Bytes per second as last smoothed; read by other threads.
    double SmoothedRate() const { return smoothed_; }

private:
    struct Pending {
        std::u16string path;
        int64_t size = -1;
    };
    void WriteTransferLine(const Pending& file);
    int64_t Now() const;

    Services services_;
    std::mutex lock_;
    std::optional<Pending> pending_;
    // Only the dispatcher's thread measures.
    TransferRate rate_;
    std::atomic<double> smoothed_{1.0};
};

} // namespace tvn::crawler::Model
