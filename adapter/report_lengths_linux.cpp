// A hidraw node passes every report as it is given, and its lengths are
// those of the HID device's report descriptor, which sysfs keeps beside it
// (read without opening the node, which the device would see).
#include <libudev.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "adapter/report_lengths.h"

bool sa_system_sizes_reports() { return false; }

sa_report_lengths_t sa_report_lengths(const char* path, hid_device*) {
    if (!path) return {};
    const std::string node(path);
    const std::size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    std::string file;
    if (udev* u = udev_new()) {
        if (udev_device* raw = udev_device_new_from_subsystem_sysname(u, "hidraw", name.c_str())) {
            // The parent belongs to raw and goes with it.
            if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr))
                if (const char* sys = udev_device_get_syspath(hid)) file = std::string(sys) + "/report_descriptor";
            udev_device_unref(raw);
        }
        udev_unref(u);
    }
    if (file.empty()) return {};
    std::vector<uint8_t> desc;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        uint8_t buf[4096];
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        desc.assign(buf, buf + n);
        std::fclose(f);
    }
    // One node carries every collection: its reports are as long as the
    // longest of each kind.
    sa_report_lengths_t all;
    for (const sa_report_lengths_t& c : sa_parse_report_descriptor(desc.data(), desc.size())) {
        all.known = true;
        all.feature = std::max(all.feature, c.feature);
        all.output = std::max(all.output, c.output);
        all.input = std::max(all.input, c.input);
    }
    return all;
}
