/*
 * start gives its thread copies of the call and the delay, so that thread never reads the timer
 * object. The destructor's interrupt surfaces inside run as an exception, which ends the thread
 * quietly.
 */
#include "kessaro_adapter/profiles/backup_online_timer.h"

#include <boost/thread/thread.hpp>

#include "kessaro_adapter/tools/time_helpers.h"

namespace tvn::app {

namespace {

void run(const std::function<void()>& call, std::uint32_t delay) {
    try {
        tools::sleep(delay);
        call();
    } catch (const boost::thread_interrupted&) {
    }
}

} // namespace

BackupOnlineTimer::BackupOnlineTimer(const std::function<void()>& call, std::uint32_t delay)
    : call(call), delay(delay) {}

BackupOnlineTimer::~BackupOnlineTimer() {
    if (!thread)
        return;
    if (thread->get_id() == boost::this_thread::get_id()) {
        thread->detach();
        return;
    }
    thread->interrupt();
    if (thread->joinable())
        thread->join();
}

void BackupOnlineTimer::start() {
    // The handle stays set after the call was made, so a second start does nothing.
    if (thread)
        return;
    thread = std::make_shared<boost::thread>(
        [call = this->call, delay = this->delay] { run(call, delay); });
}

} // namespace tvn::app
