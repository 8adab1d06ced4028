// The lengths of the HID reports the system declares for a listed adapter
// node, taken from the node's report descriptor: how long a feature report,
// an output report and an input report is. Windows sizes every report by
// them (a feature set and an output report are padded to their length, a
// feature get with a shorter buffer is refused before it reaches the
// device), so the transport sizes its requests by them there; Linux passes
// each report as the caller built it. One implementation per system, chosen
// by the build (report_lengths_linux.cpp, report_lengths_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <hidapi/hidapi.h>

struct sa_report_lengths_t {
    bool known = false;  // false: the system could not tell
    // In payload bytes, the report id not counted; 0 when there is none.
    unsigned feature = 0, output = 0, input = 0;
    bool operator==(const sa_report_lengths_t&) const = default;
};

// The lengths of the node at path, as hidapi lists it (on Windows one path
// per top-level collection, each with its own lengths; on Linux one per
// hidraw node, its largest report of each kind). dev, when not null, is that
// node opened through the HID library, which is asked where the system
// cannot tell (a HID library with hid_get_report_descriptor, hidapi 0.14 and
// later). Sends nothing to the device.
sa_report_lengths_t sa_report_lengths(const char* path, hid_device* dev = nullptr);
// Whether the system pads feature sets and output reports to the declared
// lengths and refuses feature gets shorter than the feature report.
bool sa_system_sizes_reports();

// The lengths of each top-level collection of a report descriptor (its
// largest report of each kind); empty when the descriptor does not parse.
std::vector<sa_report_lengths_t> sa_parse_report_descriptor(const uint8_t* desc, std::size_t len);
// Whether reports of these lengths carry the adapter's wire: a 20-byte
// command as a feature report, a 64-byte block as an output report.
bool sa_reports_carry_wire(const sa_report_lengths_t& lengths);
// "feature 20, output 64, input 64 bytes", or "unknown".
std::string sa_report_lengths_text(const sa_report_lengths_t& lengths);
