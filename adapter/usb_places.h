// Where the system has each listed HID node plugged in: the USB device it
// belongs to (so that the interfaces and usages of one adapter count once)
// and where that device hangs (so that the adapter is known again after its
// restart, and an adapter elsewhere is never taken for it). One
// implementation per system, chosen by the build; the link alone asks for
// places.
#pragma once

#include <map>
#include <string>
#include <vector>

struct sa_usb_place_t {
    std::string usb_device;  // the USB device, by the system's own name for it
    std::string location;    // where it is plugged in (sa_hid_is_port_path); empty when not known
};

// The place of each of paths (as hidapi lists them) that the system can
// place; a path it cannot place is missing from the result.
std::map<std::string, sa_usb_place_t> sa_usb_places(const std::vector<std::string>& paths);
// One location as this system writes it, for the help to show what --port
// takes ("1-4.2" on Linux, the device manager's location path on Windows).
const char* sa_usb_location_example();
