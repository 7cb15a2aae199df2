#pragma once

// Lets a worker thread report to a progress window that lives on the
// user-interface thread. Each call is queued; at most one message waits in the
// window thread's queue at any time, and the window thread applies every
// queued call when it takes that message, then redraws once. Steps in a row
// are merged, so 100,000 steps from a fast worker cost a handful of messages
// and the window stays free for the user. The stop answers come from a copy
// the window thread refreshes after each batch (a Stop is seen one poll late).

#include "tessaro/interfaces/progress.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PostedProgress : public IProgress {
public:
    // Made on the window's thread. `window` outlives this object, and this
    // object outlives every worker that calls it. A window that redraws on
    // every step is best given refresh-on-step 0: the batch redraws it.
    explicit PostedProgress(IProgress& window);
    ~PostedProgress() override;
    PostedProgress(const PostedProgress&) = delete;
    PostedProgress& operator=(const PostedProgress&) = delete;

    using IProgress::SetMax;
    void Reset() override;
    void Begin() override;
    void EnableControls(int enableStop, int enableWindow) override;
    void SetMax(LONGLONG maximum) override;
    void IncrementBar() override;
    bool IsCancelled() override;
    bool ShouldContinue() override;
    void RefreshDisplay() override;
    void PleaseWait() override;
    void SetTitle(std::u16string title) override;
    // Asks the window (and its user) on the window's thread, after the calls
    // queued before it; the caller waits for the answer.
    bool Stop() override;

    // How many messages the workers posted so far.
    int MessagesPosted() const { return messagesPosted_.load(); }

private:
    struct Call {
        enum Kind { Reset, Begin, EnableControls, SetMax, Steps, PleaseWait, SetTitle };
        Call(Kind kind, LONGLONG value = 0, LONGLONG second = 0, std::u16string text = {})
            : kind(kind), value(value), second(second), text(std::move(text)) {}
        Kind kind;
        LONGLONG value;
        LONGLONG second;
        std::u16string text;
    };
    class Receiver;

    void Queue(Call call);
    // Folds the call into the last queued one of its kind (steps, titles); under the lock.
    bool MergeWithLast(Call& call);
    void Post();
    // On the window's thread.
    void ApplyQueued();
    void Apply(const Call& call);

    IProgress& window_;
    std::unique_ptr<Receiver> receiver_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::atomic<bool> posted_{false};
    std::atomic<bool> running_{true};
    std::atomic<int> messagesPosted_{0};
    bool applying_ = false;
};
