// The part of EmulatedAdapter both attachments share (emulated_adapter_impl.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "emulator/emulated_adapter_impl.h"

namespace emu {

namespace {

// The USB ports taken by the adapters of the process.
struct Ports {
    std::mutex mutex;
    std::set<unsigned> taken;
};
// Made on first use and never destroyed, so an adapter with static storage can still give its port
// back while the process exits.
Ports& ports() {
    static auto* p = new Ports;
    return *p;
}

[[noreturn]] void port_taken(unsigned port) {
    std::fprintf(stderr, "emulator: USB port %u is taken\n", port);
    std::abort();
}

}  // namespace

// attach() sets path, so it has to run before the note that records it.
void EmulatedAdapter::Impl::plug_locked() {
    if (is_plugged) return;
    attachment = attach(*this, path);
    is_plugged = true;
    ++plug_count;
    model->note(TranscriptEntry::Kind::Plug, path);
    plug_changed.notify_all();
}

void EmulatedAdapter::Impl::unplug_locked() {
    if (!is_plugged) return;
    detach(*attachment);
    attachment.reset();
    is_plugged = false;
    model->note(TranscriptEntry::Kind::Unplug, path);
    plug_changed.notify_all();
}

void EmulatedAdapter::Impl::pace() {
    if (model->latency() != Latency::UsbFullSpeed) return;
    // Deadlines, not added sleeps: the bus sets the rate, not the emulator's own cost.
    std::lock_guard lock(pace_mutex);
    // With the last transfer at 10.0 ms, a call at 10.3 waits until 11.0 and stores 11.0; a call
    // at 15.0 goes straight on and stores 15.0, so idle time saves up no burst. The mutex is held
    // through the wait, so concurrent transfers queue 1 ms apart.
    auto deadline = last_transfer + std::chrono::milliseconds(1);
    auto now = std::chrono::steady_clock::now();
    // Until the deadline has passed: where the system sleeps in whole
    // milliseconds (MinGW's threads round down), a sleep comes back early.
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
    last_transfer = std::max(now, deadline);
}

void EmulatedAdapter::Impl::leave(bool reboot) {
    auto now = std::chrono::steady_clock::now();
    // Unplug and return count from the same instant: with an absence of 1000 ms the return is due
    // 1000 ms after it, however long the steps between take.
    timer.schedule(now, false);
    if (!reboot) return;
    model->power_cycle();
    model->after_exchange();  // the reboot is an event a test may strike at
    if (model->returns_after_reboot())
        timer.schedule(now + std::chrono::milliseconds(absence_ms.load()), true);
    else
        model->note(TranscriptEntry::Kind::Note, "does not come back after the reboot");
}

EmulatedAdapter::EmulatedAdapter() : EmulatedAdapter(AdapterOptions{}) {}

EmulatedAdapter::EmulatedAdapter(const AdapterOptions& options)
    : EmulatedAdapter(options, std::make_shared<AdapterModel>()) {}

EmulatedAdapter::EmulatedAdapter(const AdapterOptions& options, std::shared_ptr<AdapterModel> model)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->model = std::move(model);
    impl_->absence_ms = options.absence.count();
    open_bus();
    {
        Ports& p = ports();
        std::lock_guard lock(p.mutex);
        unsigned port = options.port;
        if (port == 0) {
            // With ports 1, 2 and 4 taken this stops at 3. Search and insert share one lock, so
            // two adapters made at once cannot get the same port.
            port = 1;
            while (p.taken.count(port)) ++port;
        }
        if (p.taken.count(port)) port_taken(port);
        p.taken.insert(port);
        impl_->port = port;
    }
    // Outside the ports' lock: move_to_port and the destructor take plug_mutex first and then that
    // lock, and the opposite order here could deadlock.
    if (options.plugged) plug();
}

EmulatedAdapter::~EmulatedAdapter() {
    // Stopped first, so that a pending return cannot plug the adapter in after the unplug. The
    // port is given back last, once the adapter is off the bus.
    impl_->timer.stop();
    unplug();
    {
        std::lock_guard plug_lock(impl_->plug_mutex);
        Ports& p = ports();
        std::lock_guard lock(p.mutex);
        p.taken.erase(impl_->port);
    }
}

AdapterModel& EmulatedAdapter::model() { return *impl_->model; }
const AdapterModel& EmulatedAdapter::model() const { return *impl_->model; }
std::shared_ptr<AdapterModel> EmulatedAdapter::shared_model() { return impl_->model; }

void EmulatedAdapter::plug() {
    std::lock_guard lock(impl_->plug_mutex);
    impl_->plug_locked();
}
void EmulatedAdapter::unplug() {
    std::lock_guard lock(impl_->plug_mutex);
    impl_->unplug_locked();
}
// Both steps run under one hold of the lock, so a wait_plugged(false) in another thread does not
// see the gap; plugs() still goes up by one.
void EmulatedAdapter::replug() {
    std::lock_guard lock(impl_->plug_mutex);
    impl_->unplug_locked();
    impl_->plug_locked();
}
bool EmulatedAdapter::plugged() const {
    std::lock_guard lock(impl_->plug_mutex);
    return impl_->is_plugged;
}
void EmulatedAdapter::set_absence_time(std::chrono::milliseconds absence) {
    impl_->absence_ms = absence.count();
}
std::chrono::milliseconds EmulatedAdapter::absence_time() const {
    return std::chrono::milliseconds(impl_->absence_ms.load());
}
bool EmulatedAdapter::wait_plugged(bool state, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->plug_mutex);
    return impl_->plug_changed.wait_for(lock, timeout, [&] { return impl_->is_plugged == state; });
}
unsigned EmulatedAdapter::plugs() const {
    std::lock_guard lock(impl_->plug_mutex);
    return impl_->plug_count;
}
// The count never falls, so a return that came before this call still counts: read plugs() as 1,
// cause the reboot, then wait for 2. False on timeout.
bool EmulatedAdapter::wait_plugs(unsigned count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->plug_mutex);
    return impl_->plug_changed.wait_for(lock, timeout, [&] { return impl_->plug_count >= count; });
}
std::string EmulatedAdapter::hidraw_path() const {
    std::lock_guard lock(impl_->plug_mutex);
    return impl_->path;
}
unsigned EmulatedAdapter::port() const {
    std::lock_guard lock(impl_->plug_mutex);
    return impl_->port;
}

// port() gives the new number at once, while hidraw_path() keeps the old attachment's path until
// the next plug.
void EmulatedAdapter::move_to_port(unsigned port) {
    std::lock_guard plug_lock(impl_->plug_mutex);
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    // Comes before the check below, which would find the adapter's own port taken and abort. Port
    // 0 aborts too: nothing is picked automatically here.
    if (port == impl_->port) return;
    if (port == 0 || p.taken.count(port)) port_taken(port);
    p.taken.erase(impl_->port);
    p.taken.insert(port);
    impl_->port = port;
}

}  // namespace emu
