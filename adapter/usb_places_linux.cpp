// udev knows every hidraw node's USB device by its sysfs path, and the
// device's name there is its port path ("1-4.2").
#include <libudev.h>

#include "adapter/link.h"
#include "adapter/usb_places.h"

std::map<std::string, sa_usb_place_t> sa_usb_places(const std::vector<std::string>& paths) {
    std::map<std::string, sa_usb_place_t> place_of;
    udev* u = udev_new();
    if (!u) return place_of;
    udev_enumerate* e = udev_enumerate_new(u);
    if (e && udev_enumerate_add_match_subsystem(e, "hidraw") >= 0 && udev_enumerate_scan_devices(e) >= 0) {
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            udev_device* node = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (!node) continue;
            const char* devnode = udev_device_get_devnode(node);
            // The parent belongs to node and goes with it.
            udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
            const char* usb_path = usb ? udev_device_get_syspath(usb) : nullptr;
            if (devnode && usb_path) {
                const char* name = udev_device_get_sysname(usb);
                place_of[devnode] = sa_usb_place_t{usb_path, name && sa_hid_is_port_path(name) ? name : ""};
            }
            udev_device_unref(node);
        }
    }
    if (e) udev_enumerate_unref(e);
    udev_unref(u);
    std::map<std::string, sa_usb_place_t> wanted;
    for (const std::string& p : paths)
        if (const auto it = place_of.find(p); it != place_of.end()) wanted.insert(*it);
    return wanted;
}

bool sa_hid_is_port_path(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    return true;
}

const char* sa_usb_location_example() { return "1-4.2"; }
