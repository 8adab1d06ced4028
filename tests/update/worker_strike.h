// Runs an action on the thread that talks to the adapter, inside one of its
// HID calls: once the count-th feature send, feature get or output report
// since Arm has gone through, before the caller sees its result. So a stop
// request or a fault lands exactly between two steps of the worker, with no
// race against it. The test binary links with --wrap for
// hid_send_feature_report, hid_get_feature_report and hid_write, so the
// product's own calls pass through here.
#pragma once

#include <cstddef>
#include <functional>

namespace worker_strike {

enum class Exchange { FeatureSend, FeatureGet, Write };

// Counts successful exchanges of `kind` from now on; the count-th runs action.
void Arm(Exchange kind, size_t count, std::function<void()> action);
// Stops counting; true if the action ran.
bool Disarm();

}  // namespace worker_strike
