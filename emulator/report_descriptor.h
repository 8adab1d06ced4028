// The adapter's HID report descriptor, made from the reports it declares
// (Reports, adapter_model.h): one vendor-page top-level collection with its
// input, output and feature report, unnumbered, and the input-only
// collections some adapters list beside it. Both attachments serve it: the
// hidraw node's sysfs attribute and HIDIOCGRDESC, and the stand-in HID
// library's lengths per collection.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/adapter_model.h"

namespace emu {

// One top-level collection, its report lengths in payload bytes (0: none).
struct Collection {
    uint16_t usage_page = 0xFF00;
    uint16_t usage = 1;
    unsigned feature = 0, output = 0, input = 0;
    bool operator==(const Collection&) const = default;
};

constexpr uint16_t kAdapterUsage = 1;
constexpr uint16_t kSecondUsage = 2;  // the input-only collection after the adapter's
constexpr uint16_t kLeadingUsage = 3;  // the input-only collection before it

// In descriptor order: with reports.collections == 2 an input-only
// collection first, then the adapter's, then, with second_usage, an
// input-only one after it.
std::vector<Collection> collections_of(const Reports& reports, bool second_usage);
// The descriptor of those collections (of one alone: its own part).
std::vector<uint8_t> report_descriptor(const std::vector<Collection>& collections);

}  // namespace emu
