// Image sizes onto the adapter's sectors (22 of 4 KiB, then 32 KiB ones).
#include <gtest/gtest.h>

#include "firmware/flash_geometry.h"

namespace {

struct SectorCase {
    uint32_t size;
    uint16_t small_count;
    uint16_t large_count;
    uint32_t transfer_len;  // sa_get_fw_size_by_sector(0, small + large)
};

const SectorCase kCases[] = {
    {0, 0, 0, 0},                 // the subtraction wraps; 16 bits keep 0
    {1, 1, 0, 0x1000},
    {4096, 1, 0, 0x1000},
    {4097, 2, 0, 0x2000},
    {0x2000, 2, 0, 0x2000},       // bootloader
    {0x4000, 4, 0, 0x4000},       // bootloader updater: no fill
    {0x15FFF, 22, 0, 0x16000},
    {0x16000, 22, 0, 0x16000},    // last size without a large sector
    {0x16001, 22, 1, 0x1E000},    // one byte into the first large sector
    {0x1E000, 22, 1, 0x1E000},
    {0x1E001, 22, 2, 0x26000},
    {0x2D000, 22, 3, 0x2E000},    // application: 25 sectors, 0x1000 of fill
};

TEST(FlashGeometry, WorkedSizes) {
    for (const SectorCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "size 0x" << std::hex << c.size);
        uint16_t small_count = 0xAAAA;
        uint16_t large_count = 0xAAAA;
        sa_get_fw_sector_num(c.size, &small_count, &large_count);
        EXPECT_EQ(small_count, c.small_count);
        EXPECT_EQ(large_count, c.large_count);
        const uint16_t sectors = static_cast<uint16_t>(small_count + large_count);
        EXPECT_EQ(sa_get_fw_size_by_sector(0, sectors), c.transfer_len);
    }
}

// Every size up to 32 sectors is covered by its sectors, and one sector fewer
// would not hold it: the transfer is the image plus less than a sector of fill.
TEST(FlashGeometry, SectorsCoverEverySizeTightly) {
    const uint32_t largest = sa_get_fw_size_by_sector(0, 32);
    ASSERT_EQ(largest, 0x16000u + 10u * 0x8000u);
    for (uint32_t size = 1; size <= largest; ++size) {
        uint16_t small_count = 0;
        uint16_t large_count = 0;
        sa_get_fw_sector_num(size, &small_count, &large_count);
        const uint16_t sectors = static_cast<uint16_t>(small_count + large_count);
        ASSERT_GE(sa_get_fw_size_by_sector(0, sectors), size) << "size " << size;
        ASSERT_LT(sa_get_fw_size_by_sector(0, static_cast<uint16_t>(sectors - 1)), size) << "size " << size;
    }
}

TEST(FlashGeometry, SizeOfSectorRuns) {
    struct {
        uint16_t count;
        uint32_t bytes;
    } const runs[] = {{0, 0}, {1, 0x1000}, {21, 0x15000}, {22, 0x16000}, {23, 0x1E000}, {25, 0x2E000}};
    for (const auto& r : runs) EXPECT_EQ(sa_get_fw_size_by_sector(0, r.count), r.bytes) << r.count;
}

}  // namespace
