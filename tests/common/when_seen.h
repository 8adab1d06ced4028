// Runs an action once the emulated adapter has seen a number of transcript
// entries of one kind: a fault or a stop request that strikes in the middle
// of a transfer. The action runs inside the exchange that reaches the count,
// before the host's call returns, so it lands at that exchange on a loaded
// machine too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "emulator/adapter_model.h"

class WhenSeen {
public:
    WhenSeen(emu::AdapterModel& model, emu::TranscriptEntry::Kind kind, size_t count, std::function<void()> action)
        : model_(model) {
        model.set_exchange_hook([&model, kind, count, fired = fired_, action = std::move(action)] {
            if (*fired || model.transcript_count(kind) < count) return;
            action();
            *fired = true;
        });
    }
    // Waits for an action that is running.
    ~WhenSeen() { model_.set_exchange_hook(nullptr); }
    WhenSeen(const WhenSeen&) = delete;
    WhenSeen& operator=(const WhenSeen&) = delete;

    bool fired() const { return *fired_; }

private:
    emu::AdapterModel& model_;
    std::shared_ptr<std::atomic<bool>> fired_ = std::make_shared<std::atomic<bool>>(false);
};
