#include "tessaro/toolbox/thread_runner.h"

#include "tessaro/toolbox/trace_log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

struct CThreadRuner::SharedState {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    bool cancel = false;
    // Stop stopped waiting for this body; it may still run, but no new body starts beside it.
    bool leftToFinish = false;
};

CThreadRuner::CThreadRuner() {
    TraceWrite(20, u"CThreadRuner::CThreadRuner IN");
    state_ = std::make_shared<SharedState>();
    TraceWrite(20, u"CThreadRuner::CThreadRuner OUT");
}

CThreadRuner::~CThreadRuner() {
    CThreadRuner::Stop(1000);
    // Only a runner not owned by shared pointers gets here with its body still
    // running: the body uses this object, so it is waited for, never killed.
    if (IsRunning()) {
        TraceWrite(10, u"CThreadRuner::~CThreadRuner waits for the body to end");
        std::unique_lock guard(state_->lock);
        state_->ended.wait(guard, [this] { return !state_->running; });
    }
    // A detached runner's finished thread is not closed by Stop.
    if (thread_.joinable())
        CloseThread(true);
}

void CThreadRuner::ThreadRoutine(std::shared_ptr<SharedState> state,
                                 std::shared_ptr<CThreadRuner> keeper, CThreadRuner* runner) {
    // Nobody asks for the exit code: the thread's end is all that counts.
    runner->Run();
    {
        std::lock_guard guard(state->lock);
        state->running = false;
        state->ended.notify_all();
    }
    // The last owner may be gone: the runner is then destroyed here, on its own thread.
    keeper.reset();
}

bool CThreadRuner::StartThread() {
    std::lock_guard guard(state_->lock);
    if (state_->running)
        return !state_->leftToFinish;
    // The previous body has returned; its thread only has to be joined.
    if (thread_.joinable())
        thread_.join();
    state_->running = true;
    state_->leftToFinish = false;
    closed_ = false;
    state_->cancel = false;
    try {
        thread_ = std::thread(ThreadRoutine, state_, weak_from_this().lock(), this);
    } catch (const std::system_error&) {
        state_->running = false;
        closed_ = true;
        return false;
    }
    return true;
}

bool CThreadRuner::Start() {
    TraceWrite(20, u"CThreadRuner::Start IN");
    const bool started = StartThread();
    TraceWrite(20, u"CThreadRuner::Start OUT");
    return started;
}

bool CThreadRuner::StartDetached() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->running)
            return !state_->leftToFinish;
    }
    if (!Start())
        return false;
    detached_ = true;
    return true;
}

void CThreadRuner::CloseThread(bool bodyReturned) {
    if (!thread_.joinable())
        return;
    // A runner destroyed by its own thread cannot wait for that thread.
    if (bodyReturned && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void CThreadRuner::Stop(DWORD milliseconds) {
    TraceWrite(20, u"CThreadRuner::Stop IN");
    bool wasRunning = false;
    bool bodyReturned = true;
    {
        std::unique_lock guard(state_->lock);
        wasRunning = state_->running;
        if (wasRunning) {
            state_->cancel = true;
            const auto returned = [this] { return !state_->running; };
            if (milliseconds == INFINITE) {
                state_->ended.wait(guard, returned);
            } else {
                state_->ended.wait_for(guard, std::chrono::milliseconds(milliseconds), returned);
            }
            bodyReturned = !state_->running;
            if (!bodyReturned)
                state_->leftToFinish = true;
        }
    }
    if (wasRunning) {
        if (!bodyReturned) {
            TraceWrite(10,
                       u"CThreadRuner::Stop the thread did not end within %u ms; it is left to "
                       u"finish on its own",
                       milliseconds);
        }
        CloseThread(bodyReturned);
        closed_ = true;
    } else if (!closed_ && !detached_) {
        closed_ = true;
        CloseThread(true);
    }
    TraceWrite(20, u"CThreadRuner::Stop OUT");
}

void CThreadRuner::Cancel() {
    TraceWrite(20, u"CThreadRuner::Cancel IN");
    {
        std::lock_guard guard(state_->lock);
        state_->cancel = true;
    }
    TraceWrite(20, u"CThreadRuner::Cancel OUT");
}

bool CThreadRuner::IsRunning() {
    std::lock_guard guard(state_->lock);
    return state_->running;
}

bool CThreadRuner::IsCancelled() {
    std::lock_guard guard(state_->lock);
    return state_->cancel;
}
