#include "firmware/flash_geometry.h"

#include "adapter/commands.h"

namespace {

constexpr uint32_t kSmallArea = cmd::kSmallSectorCount * cmd::kSmallSectorSize;
static_assert(kSmallArea == 0x16000);
// What the small sectors fall short of as many large ones.
constexpr uint32_t kSmallShortfall =
    cmd::kSmallSectorCount * (cmd::kLargeSectorSize - cmd::kSmallSectorSize);
static_assert(kSmallShortfall == 0x9A000);

}  // namespace

void sa_get_fw_sector_num(uint32_t size, uint16_t* small_count, uint16_t* large_count) {
    *large_count = 0;
    if (size <= kSmallArea) {
        // Size 0 wraps to 0x100000 here, which keeps 0 in 16 bits.
        *small_count = static_cast<uint16_t>(((size - 1u) >> 12) + 1u);
    } else {
        *small_count = cmd::kSmallSectorCount;
        *large_count = static_cast<uint16_t>(((size - (kSmallArea + 1u)) >> 15) + 1u);
    }
}

uint32_t sa_get_fw_size_by_sector(uint32_t first, uint16_t count) {
    if (first + count + 2u > cmd::kSmallSectorCount + 2u)
        return uint32_t{count} * cmd::kLargeSectorSize - kSmallShortfall;
    return uint32_t{count} * cmd::kSmallSectorSize;
}
