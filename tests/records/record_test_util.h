// What the record tests hold the formats against, written apart from the
// product's record code: hex golden strings and plain sums.
#pragma once

#include <cstdint>
#include <string>

#include "tests/common/records.h"

namespace rec_test {

using records::Bytes;

// "23 f4 64 02" -> {0x23, 0xf4, 0x64, 0x02}; spaces are ignored.
inline Bytes from_hex(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline unsigned plain_sum(const Bytes& b, size_t first, size_t last) {
    unsigned sum = 0;
    for (size_t i = first; i <= last; ++i) sum += b.at(i);
    return sum & 0xFFFF;
}

}  // namespace rec_test
