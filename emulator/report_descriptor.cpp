#include "emulator/report_descriptor.h"

#include <utility>

namespace emu {

std::vector<Collection> collections_of(const Reports& reports, bool second_usage) {
    std::vector<Collection> out;
    if (reports.collections == 2) out.push_back({0xFF00, kLeadingUsage, 0, 0, reports.input});
    out.push_back({0xFF00, kAdapterUsage, reports.feature, reports.output, reports.input});
    if (second_usage) out.push_back({0xFF00, kSecondUsage, 0, 0, reports.input});
    return out;
}

std::vector<uint8_t> report_descriptor(const std::vector<Collection>& collections) {
    std::vector<uint8_t> d;
    const auto item16 = [&d](uint8_t prefix, unsigned value) {
        d.push_back(static_cast<uint8_t>(prefix | 2));  // two data bytes
        d.push_back(static_cast<uint8_t>(value));
        d.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (const Collection& c : collections) {
        item16(0x04, c.usage_page);                  // usage page
        d.insert(d.end(), {0x09, static_cast<uint8_t>(c.usage)});  // usage
        d.insert(d.end(), {0xA1, 0x01});             // collection (application)
        d.insert(d.end(), {0x15, 0x00});             //   logical minimum 0
        d.insert(d.end(), {0x26, 0xFF, 0x00});       //   logical maximum 255
        d.insert(d.end(), {0x75, 0x08});             //   report size 8
        // The main items, one byte of data each: input 0x81, output 0x91, feature 0xB1.
        const std::pair<unsigned, uint8_t> mains[] = {{c.input, 0x81}, {c.output, 0x91}, {c.feature, 0xB1}};
        for (const auto& [count, main] : mains) {
            if (count == 0) continue;
            item16(0x94, count);                     //   report count
            d.insert(d.end(), {0x09, static_cast<uint8_t>(c.usage)});
            d.insert(d.end(), {main, 0x02});  // data, variable, absolute
        }
        d.push_back(0xC0);  // end collection
    }
    return d;
}

}  // namespace emu
