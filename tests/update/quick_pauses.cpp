// For the interruption sweep, which runs Search and Update FW well over a
// hundred times: its question is what a cut leaves on the adapter and whether
// the next run recovers, not the pacing (update_test checks every pause). The
// long pauses (100 ms and up: around the record writes, before a checksum
// request, the reconnect's retries) are cut to a tenth, but never below 25 ms; the wait after a
// reboot ends when the adapter is back (see quick_pauses.h).
// The pause hook is set as the binary starts; the short pauses (the
// transport's between tries) pass through as they are.
#include "quick_pauses.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "adapter/link.h"
#include "adapter/pause.h"

namespace {

std::mutex watch_mutex;  // held by a wait, so the adapter outlives it
emu::EmulatedAdapter* watched = nullptr;

}  // namespace

QuickRebootWait::QuickRebootWait(emu::EmulatedAdapter* adapter) {
    std::lock_guard lock(watch_mutex);
    watched = adapter;
}

QuickRebootWait::~QuickRebootWait() {
    std::lock_guard lock(watch_mutex);
    watched = nullptr;
}

namespace {

void QuickPause(unsigned ms) {
    if (ms == link_timing::kRebootWaitMs) {
        std::lock_guard lock(watch_mutex);
        if (watched) {
            // It leaves at once on the reboot; if it has been and gone before
            // this thread got here, the full wait passes, as on a real bus.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            const auto left = [&] { return end - std::chrono::steady_clock::now(); };
            if (watched->wait_plugged(false, std::chrono::duration_cast<std::chrono::milliseconds>(left())))
                watched->wait_plugged(true, std::chrono::duration_cast<std::chrono::milliseconds>(left()));
            return;
        }
    }
    // The commit pause after an EEPROM write stays longer than the slowest
    // commit the sweeps' adapters take (20 ms).
    constexpr unsigned kShortestLongPauseMs = 25;
    sa_system_pause(ms >= 100 ? std::max(ms / 10, kShortestLongPauseMs) : ms);
}

[[maybe_unused]] const bool installed = (sa_set_pause_hook(QuickPause), true);

}  // namespace
