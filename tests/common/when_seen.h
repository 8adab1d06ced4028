// Runs an action on a thread of its own once the emulated adapter has seen a
// number of transcript entries of one kind: a fault or a stop request that
// strikes in the middle of a transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "emulator/adapter_model.h"

// Runs action on a thread of its own once the adapter has seen `count`
// entries of `kind`; joins on destruction.
class WhenSeen {
public:
    WhenSeen(emu::AdapterModel& model, emu::TranscriptEntry::Kind kind, size_t count, std::function<void()> action)
        : thread_([this, &model, kind, count, action = std::move(action)] {
              while (!done_) {
                  if (model.transcript_count(kind) >= count) {
                      action();
                      fired_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~WhenSeen() {
        done_ = true;
        thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
