// The adapter's application-area sectors as the tool sees them: sectors 0 to
// 21 are 4 KiB, every later one 32 KiB.
#pragma once

#include <cstdint>

// Sectors an image of size bytes touches: small (4 KiB) and large (32 KiB).
// Size 0 gives 0 and 0.
void sa_get_fw_sector_num(uint32_t size, uint16_t* small_count, uint16_t* large_count);
// Bytes in count sectors starting at sector first (only first = 0 is used).
uint32_t sa_get_fw_size_by_sector(uint32_t first, uint16_t count);
