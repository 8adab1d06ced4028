// Link recovery: find and reopen the adapter, also across its reboots.
#pragma once

#include <hidapi/hidapi.h>

// Largest number of failed attempts a safe reconnect has needed; only logged.
extern int retryTimes_max;

namespace link_timing {
constexpr int kEnumerateRetries = 10;      // after the first enumeration
constexpr unsigned kEnumeratePauseMs = 200;
constexpr int kSafeReconnectRetries = 10;  // after the first attempt
// The adapter needs this long after it is reopened before its first command.
constexpr unsigned kSettleMs = 500;
// A reboot takes this long to take effect and drop the adapter off the bus.
constexpr unsigned kRebootWaitMs = 2000;
}  // namespace link_timing

// Number of devices with these ids that the system lists now (none opened).
int sa_hid_count(unsigned short vid, unsigned short pid);
// 0 when an enumeration found a matching device (*dev = its handle, or null
// if opening failed); -1 on a stop request or after 11 empty enumerations.
int sa_hid_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                     unsigned short pid);
// 0 when the adapter was reopened and answered a configuration request.
int sa_hid_safe_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                          unsigned short pid);
// Reboots with guard, waits, reconnects safely; 0 also on a stop request.
int sa_reboot_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                        unsigned short pid, unsigned int guard);
