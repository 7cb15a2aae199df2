/*
 * Turns calls from worker threads into a queue that the window's thread empties. Queue adds or
 * merges a call under the lock, and Post sends a message to a hidden window unless one is already
 * on its way; that window's ApplyQueued then takes the calls out in batches and runs them on the
 * real window. Once the object is built, the real window is touched on its own thread alone, and
 * workers read the copy in running_ instead. Stop is the one call that waits for an answer.
 */
#include "tessaro/ui/framework/posted_progress.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/mfc/cwnd.h"

namespace {
constexpr UINT ApplyMessage = WM_APP + 0x150;
constexpr UINT StopMessage = WM_APP + 0x151;
} // namespace

// A hidden window of the window thread that takes the posted messages.
class PostedProgress::Receiver : public CWnd {
public:
    // A window receives its messages on the thread that created it, which is why the
    // PostedProgress must be made on the window's thread. The same thread has to destroy it.
    explicit Receiver(PostedProgress& owner) : owner_(owner) {
        CreateEx(0, u"Static", u"", WS_POPUP, RECT{0, 0, 0, 0}, nullptr, 0);
    }
    ~Receiver() override {
        if (GetSafeHwnd() != nullptr)
            DestroyWindow();
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == ApplyMessage) {
            owner_.ApplyQueued();
            return 0;
        }
        if (message == StopMessage) {
            // The queued calls go first, so the user sees the progress made before the question.
            // Refreshing running_ afterwards lets the worker's next poll see the answer without
            // waiting for a batch.
            owner_.ApplyQueued();
            const bool stopped = owner_.window_.Stop();
            owner_.running_ = owner_.window_.ShouldContinue();
            return stopped ? 1 : 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    PostedProgress& owner_;
};

PostedProgress::PostedProgress(IProgress& window)
    : window_(window), receiver_(std::make_unique<Receiver>(*this)) {
    // Taken before any batch, so that a worker's first poll is already right for a window that was
    // stopped earlier.
    running_ = window_.ShouldContinue();
}

// Defined here because the unique_ptr needs the complete Receiver to delete it, and the header
// only declares that class.
PostedProgress::~PostedProgress() = default;

void PostedProgress::Queue(Call call) {
    {
        std::lock_guard lock(mutex_);
        if (!MergeWithLast(call))
            calls_.push_back(std::move(call));
    }
    Post();
}

// Compares with the last call only, so order is kept: three steps become one entry of value 3, but
// steps, a title and more steps stay three entries.
bool PostedProgress::MergeWithLast(Call& call) {
    if (calls_.empty() || calls_.back().kind != call.kind)
        return false;
    Call& last = calls_.back();
    if (call.kind == Call::Steps) {
        last.value += call.value;
        return true;
    }
    // Only the newest title would be seen.
    if (call.kind == Call::SetTitle) {
        last.text = std::move(call.text);
        return true;
    }
    return false;
}

void PostedProgress::Post() {
    if (posted_.exchange(true))
        return;
    ++messagesPosted_;
    PostMessageW(receiver_->GetSafeHwnd(), ApplyMessage, 0, 0);
}

void PostedProgress::ApplyQueued() {
    // A redraw below lets messages through, our own among them: the outer
    // call goes on until the queue is empty, so order is kept.
    if (applying_)
        return;
    applying_ = true;
    bool applied = false;
    for (;;) {
        // The flag is cleared before the queue is taken. A call arriving after the swap then finds
        // it clear and posts a new message; clearing it later could leave that call queued with no
        // message to bring it out.
        posted_ = false;
        std::vector<Call> batch;
        {
            // The lock covers the swap alone, so workers can go on queueing while the window
            // redraws.
            std::lock_guard lock(mutex_);
            batch.swap(calls_);
        }
        if (batch.empty())
            break;
        for (const Call& call : batch)
            Apply(call);
        applied = true;
        running_ = window_.ShouldContinue();
    }
    applying_ = false;
    // Also reached when the queue was empty, so a message sent by a mere poll still refreshes the
    // answer.
    running_ = window_.ShouldContinue();
    if (applied)
        window_.RefreshDisplay();
}

void PostedProgress::Apply(const Call& call) {
    switch (call.kind) {
    case Call::Reset:
        window_.Reset();
        break;
    case Call::Begin:
        window_.Begin();
        break;
    case Call::EnableControls:
        window_.EnableControls(static_cast<int>(call.value), static_cast<int>(call.second));
        break;
    case Call::SetMax:
        window_.SetMax(call.value);
        break;
    case Call::Steps:
        // Merged steps are played back singly, so a value of 3 moves the bar three times.
        for (LONGLONG step = 0; step < call.value; ++step)
            window_.IncrementBar();
        break;
    case Call::PleaseWait:
        window_.PleaseWait();
        break;
    case Call::SetTitle:
        window_.SetTitle(call.text);
        break;
    }
}

void PostedProgress::Reset() { Queue({Call::Reset}); }
void PostedProgress::Begin() { Queue({Call::Begin}); }
void PostedProgress::EnableControls(int enableStop, int enableWindow) {
    Queue({Call::EnableControls, enableStop, enableWindow});
}
void PostedProgress::SetMax(LONGLONG maximum) { Queue({Call::SetMax, maximum}); }
void PostedProgress::IncrementBar() { Queue({Call::Steps, 1}); }
void PostedProgress::PleaseWait() { Queue({Call::PleaseWait}); }
void PostedProgress::SetTitle(std::u16string title) { Queue({Call::SetTitle, 0, 0, std::move(title)}); }
// The batch that this message brings ends in a redraw.
void PostedProgress::RefreshDisplay() { Post(); }

bool PostedProgress::IsCancelled() { return !ShouldContinue(); }

bool PostedProgress::ShouldContinue() {
    // Asks for a fresh copy but returns the present one without waiting, so a worker that polls
    // without reporting anything still learns of a Stop.
    Post();
    return running_.load();
}

bool PostedProgress::Stop() {
    // SendMessage blocks the worker until the window's thread handles the message, so that thread
    // must keep taking messages and must not be waiting for the worker.
    return SendMessageW(receiver_->GetSafeHwnd(), StopMessage, 0, 0) != 0;
}
