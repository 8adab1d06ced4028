// Little-endian field access for wire reports and EEPROM records.
#pragma once

#include <bit>
#include <cstdint>

// The helpers below assemble values by shifts and would work on any host; this guards the structs
// that whole records are copied into.
static_assert(std::endian::native == std::endian::little,
              "EEPROM records are mapped onto plain structs; the host must be little-endian");

namespace le {

inline uint16_t get_u16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get_u32(const unsigned char* p) {
    // Widening each byte before its shift matters for p[3]: promoted to a signed int, a value of
    // 0x80 or more would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_u16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put_u32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace le
