// Which adapter this tool serves, as Search and the command line's restore
// both decide it from the adapter's configuration reply.
#pragma once

#include <cstdint>

namespace adapter_rules {

// The one product this tool serves: code 5 (bits 7-5 of hwVer), variant bit clear.
constexpr unsigned kOwnProductCode = 5;
constexpr unsigned kProductCodeShift = 5;
constexpr unsigned kVariantBit = 0x01;
// A bootloader this old speaks a protocol only the V2.0.0 tools know.
constexpr uint16_t kLegacyBootVer = 1;

}  // namespace adapter_rules
