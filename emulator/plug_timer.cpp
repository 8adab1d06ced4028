#include "emulator/plug_timer.h"

#include <algorithm>

namespace emu {

PlugTimer::PlugTimer(std::function<void(bool plug)> act) : act_(std::move(act)), thread_([this] { run(); }) {}

PlugTimer::~PlugTimer() { stop(); }

void PlugTimer::schedule(std::chrono::steady_clock::time_point when, bool plug) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(when, plug);
    std::stable_sort(events_.begin(), events_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    cv_.notify_all();
}

void PlugTimer::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void PlugTimer::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (events_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto [when, plug] = events_.front();
        if (std::chrono::steady_clock::now() < when) {
            cv_.wait_until(lock, when);
            continue;
        }
        events_.pop_front();
        lock.unlock();
        act_(plug);
        lock.lock();
    }
}

}  // namespace emu
