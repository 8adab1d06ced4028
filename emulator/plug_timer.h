// The timed plug events of one emulated adapter (it leaves the bus at a
// reboot and comes back after its absence), carried out on a thread of
// their own in the order of their times. Both attachments (umockdev, the
// stand-in bus) use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace emu {

class PlugTimer {
public:
    // act(true) plugs, act(false) unplugs; called on the timer's thread.
    explicit PlugTimer(std::function<void(bool plug)> act);
    ~PlugTimer();  // stop()
    PlugTimer(const PlugTimer&) = delete;
    PlugTimer& operator=(const PlugTimer&) = delete;

    void schedule(std::chrono::steady_clock::time_point when, bool plug);
    // Ends the thread; events not yet due are dropped. Idempotent.
    void stop();

private:
    void run();

    std::function<void(bool)> act_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, bool>> events_;  // (when, plug)
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace emu
