// Helpers shared by the record tests: raw bytes of a record, hex golden
// strings and plain sums.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace rec_test {

using Bytes = std::vector<uint8_t>;

template <typename Record>
Bytes bytes_of(const Record& rec) {
    static_assert(std::is_trivially_copyable_v<Record>);
    Bytes out(sizeof rec);
    std::memcpy(out.data(), &rec, sizeof rec);
    return out;
}

template <typename Record>
void assign_bytes(Record& rec, const Bytes& bytes) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if (bytes.size() != sizeof rec) throw std::logic_error("record size mismatch");
    std::memcpy(&rec, bytes.data(), sizeof rec);
}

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
