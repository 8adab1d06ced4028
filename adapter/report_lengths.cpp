/*
 * Walks a HID report descriptor item by item and yields one set of byte lengths per top-level
 * collection. Global items set the size, count and report id that later main items use to add up
 * bits, and closing the outermost collection turns the sums into lengths. The remaining functions
 * test such lengths against the wire sizes and print them.
 */
#include "adapter/report_lengths.h"

#include <algorithm>
#include <map>

namespace {

// Wire sizes the reports must carry (the report id not counted).
constexpr unsigned kCommandBytes = 20;
constexpr unsigned kBlockBytes = 64;

// One top-level collection while it is parsed: bits per report id and kind.
struct Sizes {
    std::map<unsigned, unsigned long> feature, output, input;
};

unsigned Largest(const std::map<unsigned, unsigned long>& bits) {
    unsigned long most = 0;
    for (const auto& [id, n] : bits) most = std::max(most, n);
    // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2.
    return static_cast<unsigned>((most + 7) / 8);
}

}  // namespace

std::vector<sa_report_lengths_t> sa_parse_report_descriptor(const uint8_t* desc, std::size_t len) {
    struct Globals {
        unsigned long size = 0, count = 0;
        unsigned id = 0;
    };
    Globals g;
    std::vector<Globals> pushed;
    std::vector<sa_report_lengths_t> out;
    Sizes current;
    int depth = 0;
    for (std::size_t i = 0; i < len;) {
        const uint8_t prefix = desc[i];
        if (prefix == 0xFE) {  // long item: size, tag, data
            if (i + 2 >= len) return {};
            i += 3 + desc[i + 1];
            continue;
        }
        // Size code 3 stands for four data bytes. Prefix 0x75 has code 1, type 1 and tag 7, so
        // 0x75 0x08 sets the size to 8.
        const std::size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + n > len) return {};
        unsigned long value = 0;
        for (std::size_t k = 0; k < n; ++k) value |= static_cast<unsigned long>(desc[i + 1 + k]) << (8 * k);
        const unsigned type = (prefix >> 2) & 3, tag = prefix >> 4;
        i += 1 + n;
        if (type == 1) {  // global
            if (tag == 7) g.size = value;
            else if (tag == 8) g.id = static_cast<unsigned>(value);
            else if (tag == 9) g.count = value;
            else if (tag == 10) pushed.push_back(g);
            else if (tag == 11 && !pushed.empty()) {
                g = pushed.back();
                pushed.pop_back();
            }
        } else if (type == 0) {  // main
            // Fields sharing a report id add up; size 8 and count 20 contribute 160 bits, or 20
            // bytes.
            const unsigned long bits = g.size * g.count;
            if (tag == 8) current.input[g.id] += bits;
            else if (tag == 9) current.output[g.id] += bits;
            else if (tag == 11) current.feature[g.id] += bits;
            else if (tag == 10) ++depth;
            else if (tag == 12) {
                if (depth == 0) return {};
                if (--depth == 0) {
                    out.push_back({true, Largest(current.feature), Largest(current.output), Largest(current.input)});
                    // Only the sums start afresh; size, count, id and the pushed globals carry
                    // over into the next collection.
                    current = {};
                }
            }
        }
    }
    // One unclosed collection discards the whole result, including collections already completed.
    if (depth != 0) return {};
    return out;
}

bool sa_reports_carry_wire(const sa_report_lengths_t& l) {
    return l.feature >= kCommandBytes && l.output >= kBlockBytes;
}

std::string sa_report_lengths_text(const sa_report_lengths_t& l) {
    if (!l.known) return "unknown";
    return "feature " + std::to_string(l.feature) + ", output " + std::to_string(l.output) + ", input " +
           std::to_string(l.input) + " bytes";
}
