// What an EmulatedAdapter is whichever bus it hangs on: its USB port, its
// plug state and the waits on it, the reboot's absence, the full-speed
// latency model, and the timer that takes it off the bus at a reboot and
// back after its absence (emulated_adapter_common.cpp).
//
// Putting it on a bus and taking it off are the attachment's, one per build:
// the hidraw nodes of the umockdev testbed (emulated_adapter.cpp) or the
// stand-in HID library's bus (emulated_adapter_standin.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/emulated_adapter.h"
#include "emulator/plug_timer.h"

namespace emu {

// The attachment's state of one plug, defined by the attachment.
struct Attachment;
struct AttachmentDeleter {
    void operator()(Attachment* attachment) const;
};
using AttachmentPtr = std::unique_ptr<Attachment, AttachmentDeleter>;

struct EmulatedAdapter::Impl {
    AdapterOptions options;
    std::shared_ptr<AdapterModel> model;
    unsigned port = 0;

    mutable std::mutex plug_mutex;  // guards the members down to path
    mutable std::condition_variable plug_changed;
    bool is_plugged = false;
    unsigned plug_count = 0;
    AttachmentPtr attachment;  // while plugged
    std::string path;          // the first interface's, kept after an unplug
    std::atomic<long long> absence_ms{1000};

    // Bus timing of the full-speed latency model.
    std::mutex pace_mutex;
    std::chrono::steady_clock::time_point last_transfer{};

    // Both with plug_mutex held; no-ops when already so.
    void plug_locked();
    void unplug_locked();
    // After every exchange: the latency model's pause.
    void pace();
    // An exchange has taken the adapter off the bus, and the attachment has
    // cut it off. Inside that exchange, so the unplug (and at a reboot the
    // return after the absence) is left to the timer's thread.
    void leave(bool reboot);

    // Timed plug events; last, so that its thread starts on a whole Impl.
    PlugTimer timer{[this](bool plug) {
        std::lock_guard plug_lock(plug_mutex);
        if (plug)
            plug_locked();
        else
            unplug_locked();
    }};
};

// --- what each attachment defines --------------------------------------------

// Brings up the bus the adapters of the process share, before the first of
// them takes a port. Idempotent.
void open_bus();
// Puts the adapter on the bus; path gets the first interface's path.
AttachmentPtr attach(EmulatedAdapter::Impl& adapter, std::string& path);
// Takes it off the bus: what was opened through it fails from then on.
void detach(Attachment& attachment);

}  // namespace emu
