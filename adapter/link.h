// Link recovery: find and reopen the adapter, also across its reboots.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <hidapi/hidapi.h>

#include "adapter/commands.h"
#include "adapter/report_lengths.h"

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

// Why the last open of sa_hid_reconnect failed: the system's errno at that
// moment (EACCES when the node is not ours) and hidapi's own text for it
// (hid_error(NULL)), empty when hidapi gave none. Both empty after a
// successful open; worker only.
struct sa_open_failure_t {
    int error = 0;
    std::wstring text;
};
const sa_open_failure_t& sa_hid_open_failure();

// Tells an opened adapter apart: 1 when it is the one wanted, 0 when it is
// another, negative when it did not answer. Must only read from the adapter.
using sa_adapter_check_t = std::function<int(hid_device* dev)>;

// Number of adapters with these ids that the system lists now (none opened):
// the listings of one USB device (its top-level usages, its HID interfaces)
// count once.
int sa_hid_count(unsigned short vid, unsigned short pid);
// Where each of those adapters is plugged in: the port path of its USB device
// ("1-4.2": bus 1, port 4 of the root hub, port 2 of the hub there), which
// stays the same across the adapter's restarts and differs between ports.
// Empty for one the system cannot place.
std::vector<std::string> sa_hid_locations(unsigned short vid, unsigned short pid);
// One adapter as the system lists it: where it is plugged in (as
// sa_hid_locations gives it) and the path of its first listing, by which
// one the system cannot place is opened.
struct sa_hid_listed_t {
    std::string location;
    std::string path;
};
std::vector<sa_hid_listed_t> sa_hid_list(unsigned short vid, unsigned short pid);
// Where the adapter that the last reconnect opened is plugged in; empty when
// none is open or the system cannot place it.
const std::string& sa_hid_location();
// The USB serial number string the system lists for the adapter that the
// last reconnect opened; empty when none is open or the system gives none.
// Adapters need not carry one, and two may carry the same.
const std::wstring& sa_hid_usb_serial();
// The configuration the adapter answered the last safe reconnect with
// (after a reboot: what its bootloader now reports); zeros before any.
const HIDSA_SYS_CONFIG& sa_hid_reopened_config();
// The report lengths of the adapter that the last reconnect opened (known
// false when none is open or the system could not tell).
const sa_report_lengths_t& sa_hid_reports();
// Whether name is a USB port path: the bus, then the port on each hub down to
// the device ("1-4.2"), at most 64 characters. It is the only part of a
// location that goes into a file name (the writers' lock), so nothing else is
// taken for one.
bool sa_hid_is_port_path(const std::string& name);
// 0 when an enumeration found a matching device (*dev = its handle, or null
// if opening failed); -1 on a stop request or after 11 empty enumerations.
int sa_hid_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                     unsigned short pid);
// sa_hid_reconnect for the adapter plugged in at location (as
// sa_hid_locations gives it), with the same enumerations and pauses: the
// adapters elsewhere are neither opened nor counted. 0 when one is listed
// there (*dev = its handle, or null if opening failed); -1 on a stop request
// or after 11 enumerations that list none there.
// With path (of an adapter the system cannot place: location empty), only
// the adapter listed at that path.
int sa_hid_reconnect_at(hid_device_info** devs, hid_device** dev, unsigned short vid,
                        unsigned short pid, const std::string& location, const std::string& path = {});
// 0 when the adapter was reopened and answered a configuration request.
// With is_wanted, only adapters plugged in at location (as sa_hid_location
// gave it) and, with usb_serial, listed with that USB serial number string
// (as sa_hid_usb_serial gave it, empty for none) are candidates: an
// enumeration that lists none counts as empty.
// The one candidate must answer and pass is_wanted to be kept open; one that
// opens but does not answer fails the attempt (it may be the adapter, still
// starting), one that would not open counts as an empty enumeration, one that
// is another adapter is closed again untouched. Two or more that pass end it
// at once with -1 and nothing open.
int sa_hid_safe_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                          unsigned short pid, const sa_adapter_check_t& is_wanted = nullptr,
                          const std::string& location = {},
                          const std::optional<std::wstring>& usb_serial = std::nullopt);
// Reboots with guard, waits, reconnects safely (see is_wanted above); 0 also
// on a stop request.
int sa_reboot_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                        unsigned short pid, unsigned int guard, const sa_adapter_check_t& is_wanted = nullptr,
                        const std::string& location = {},
                        const std::optional<std::wstring>& usb_serial = std::nullopt);
// 0 when dev still answers a configuration request. A hidraw handle dies with
// the device it opened (unplugged, swapped, restarted), so an answer shows
// that the adapter held is still the one that was opened.
int sa_hid_still_there(hid_device* dev);
