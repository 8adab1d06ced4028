/*
 * Wrappers around three hidapi calls forward to the real function, then report each success to a
 * one-shot countdown. A test sets the countdown through Arm and ends it with Disarm, while the
 * worker's calls drive it through Seen. The mutex guards the state they share.
 */
#include "worker_strike.h"

#include <mutex>

#include <hidapi/hidapi.h>

namespace worker_strike {
namespace {

std::mutex mutex;
bool armed = false;
Exchange armed_kind = Exchange::Write;
size_t remaining = 0;
bool fired = false;
std::function<void()> pending;

// Called after each exchange that went through; runs the action outside the
// lock, on the caller's (the worker's) thread.
void Seen(Exchange kind) {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The order matters: only an armed, matching exchange is counted. With a count of 2, the
        // first leaves 1 and returns, the second reaches 0 and goes on.
        if (!armed || kind != armed_kind || --remaining != 0) return;
        armed = false;
        fired = true;
        // Moved out so the action runs unlocked and may itself call Arm or Disarm without
        // deadlocking.
        action = std::move(pending);
    }
    action();
}

}  // namespace

void Arm(Exchange kind, size_t count, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex);
    // A count of 0 stays unarmed, otherwise the decrement in Seen would wrap around.
    armed = count > 0;
    armed_kind = kind;
    remaining = count;
    fired = false;
    pending = std::move(action);
}

bool Disarm() {
    std::lock_guard<std::mutex> lock(mutex);
    armed = false;
    pending = nullptr;
    return fired;
}

}  // namespace worker_strike

extern "C" {
// C linkage keeps these names unmangled, as the linker's --wrap needs to match them.
int __real_hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length);
int __real_hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length);
int __real_hid_write(hid_device* dev, const unsigned char* data, size_t length);

int __wrap_hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
    const int res = __real_hid_send_feature_report(dev, data, length);
    if (res >= 0) worker_strike::Seen(worker_strike::Exchange::FeatureSend);
    return res;
}

int __wrap_hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    const int res = __real_hid_get_feature_report(dev, data, length);
    if (res >= 0) worker_strike::Seen(worker_strike::Exchange::FeatureGet);
    return res;
}

int __wrap_hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    const int res = __real_hid_write(dev, data, length);
    if (res >= 0) worker_strike::Seen(worker_strike::Exchange::Write);
    return res;
}
}
