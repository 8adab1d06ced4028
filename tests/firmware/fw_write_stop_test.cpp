// A stop request while an image is on its way to the adapter.
#include <gtest/gtest.h>

#include "firmware/fw_write.h"
#include "firmware/images.h"
#include "fw_write_fixture.h"

namespace {

TEST_F(FwWriteTest, StopDuringTheTransferEndsBeforeTheNextSector) {
    // Paced like a real bus, so the stop lands mid-transfer.
    model().set_latency(emu::Latency::UsbFullSpeed);
    std::atomic<size_t> taken_at_stop{0};
    std::atomic<bool> stopped{false};
    int result = 0;
    {
        WhenSeen stop(model(), Kind::Write, 200, [&] {
            thread_stop = true;
            taken_at_stop = model().transcript_count(Kind::Write);
            stopped = true;
        });
        result = sa_write_aes_fw_image(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum);
    }  // the watcher's thread is joined here: its action has run to its end
    ASSERT_TRUE(stopped);
    EXPECT_EQ(result, -1);
    // Sectors 0 to 21 take 64 reports each; nothing of a later sector may go out.
    const size_t end_of_sector = (taken_at_stop + 63) / 64 * 64;
    const size_t taken = wire(Kind::Write).size();
    EXPECT_GE(taken, 200u);
    EXPECT_LE(taken, end_of_sector);
    EXPECT_TRUE(commands(cmd::kCodeGetChecksum).empty());
    EXPECT_TRUE(error_lines().empty());
}

}  // namespace
