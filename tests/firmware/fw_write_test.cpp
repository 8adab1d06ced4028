// Writing a firmware image into an emulated adapter and verifying it.
#include <algorithm>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/wire.h"
#include "firmware/fw_write.h"
#include "firmware/images.h"
#include "fw_write_fixture.h"
#include "tools/fwcipher/fw_cipher.h"

namespace {

using namespace std::chrono_literals;
namespace wire = emu::wire;

// Runs the image write against an emulated adapter and judges it by three traces: the return
// value, the captured error lines and the transcript of what crossed the bus. The write takes its
// limits from the global sa_cfg, so a test that changes the model's sector size or count must read
// the configuration again before writing. That read also clears the transcript, which leaves only
// the write's own traffic to count. Tables that loop over one adapter clear the logs for each
// case.
struct ImageCase {
    const char* name;
    const unsigned char* data;
    uint32_t size;
    uint32_t checksum;
    // For 0x2D000 bytes: 22 small sectors hold 0x16000, and the remaining 0x17000 needs three of
    // 0x8000, giving 25.
    uint32_t sectors;
    // Each report carries 64 bytes, so the application takes 22 * 64 + 3 * 512 = 2944.
    size_t reports;
    uint32_t fill;  // 0xFF bytes after the image
};

// Sizes and checksums follow the compiled-in images, but the last three columns are literals and
// must be worked out again when an image changes size.
const ImageCase kImages[] = {
    {"application", fw_AesImage, fw_AesImage_size, fw_AesImage_chksum, 25, 2944, 0x1000},
    {"bootloader updater", blfw_AesImage, blfw_AesImage_size, blfw_AesImage_chksum, 4, 256, 0},
};

// Both images go out as stored, padded with 0xFF to whole sectors, and are
// proven by a checksum asked over the unpadded size after the 500 ms pause.
TEST_F(FwWriteTest, ImagesGoOutInWholeSectorsAndAreVerified) {
    for (const ImageCase& img : kImages) {
        SCOPED_TRACE(img.name);
        model().clear_transcript();
        fresh_log();
        ASSERT_EQ(sa_write_aes_fw_image(img.data, img.size, img.checksum), 0);

        // Before :: the name wire can only be the namespace, as lookup there ignores functions;
        // wire(Kind::Write) further down is the fixture's method.
        const auto flash_commands = commands(wire::memory::kCode);
        ASSERT_EQ(flash_commands.size(), 1u);
        const std::vector<uint8_t>& c = flash_commands[0].bytes;
        EXPECT_EQ(c[wire::memory::kOffTarget], wire::memory::kTargetFlash);
        EXPECT_EQ(c[wire::memory::kOffMode], wire::memory::kModeWriteEnciphered);
        EXPECT_EQ(wire::get_u32(&c[wire::memory::kOffAddress]), 0u);
        // This count is in sectors, whereas the count in the checksum request below is in bytes.
        EXPECT_EQ(wire::get_u32(&c[wire::memory::kOffCount]), img.sectors);

        const auto writes = wire(Kind::Write);
        ASSERT_EQ(writes.size(), img.reports);
        std::vector<uint8_t> expected(img.data, img.data + img.size);
        expected.resize(img.size + img.fill, 0xFF);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both vectors, up to 188416
        // bytes each.
        EXPECT_TRUE(sent_data() == expected) << "the sent bytes are not the image and its fill";

        const auto checksum_requests = commands(wire::checksum::kCode);
        ASSERT_EQ(checksum_requests.size(), 1u);
        EXPECT_EQ(wire::get_u32(&checksum_requests[0].bytes[wire::checksum::kOffCount]), img.size);
        EXPECT_GE(checksum_requests[0].time - writes.back().time, 500ms);

        EXPECT_TRUE(error_lines().empty());
        EXPECT_TRUE(model().refusals().empty());
    }
}

TEST_F(FwWriteTest, SectorSizeOtherThan4096IsRefusedUnsent) {
    model().set_fw_sector_size(512);
    read_config();
    EXPECT_EQ(sa_write_aes_fw_image(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum), -1);
    EXPECT_EQ(error_lines(),
              std::vector<std::string>{"***ERR*** Error File Size -- sa_cfg.fwSectorSize 512, should be 4096"});
    EXPECT_TRUE(model().transcript().empty()) << model().transcript_text();
}

// The application image touches 25 sectors.
TEST_F(FwWriteTest, SectorCountOfTheAdapterDecidesWhetherTheImageFits) {
    // One sector too few and an exact fit, the two sides of the limit.
    struct {
        uint16_t sectors;
        int result;
        size_t reports;
        std::vector<std::string> errors;
    } const cases[] = {
        {24, -1, 0, {"***ERR*** Error File Size -- FW Binary is bigger than Flash ROM space"}},
        {25, 0, 2944, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        fresh_log();
        model().set_fw_sector_num(c.sectors);
        read_config();
        EXPECT_EQ(sa_write_aes_fw_image(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum), c.result);
        EXPECT_EQ(error_lines(), c.errors);
        EXPECT_EQ(wire(Kind::Write).size(), c.reports);
        EXPECT_EQ(commands(wire::checksum::kCode).size(), c.reports ? 1u : 0u);
    }
}

// A size whose large-sector count overflows 16 bits would wrap to a short
// transfer; copying the image into it would overrun the buffer.
TEST_F(FwWriteTest, ImageBeyondSixteenBitsOfSectorsIsRefused) {
    // Set directly in sa_cfg to the largest 16-bit count, so the adapter's capacity is no tighter
    // limit than the field itself.
    sa_cfg.fwSectorNum = 0xFFFF;
    // This is 0x80016000, which still fits 32 bits. It needs 22 small and 65536 large sectors; cut
    // to 16 bits the latter becomes 0, leaving room for just 0x16000 bytes. The size is far beyond
    // the real array, so the call must refuse before reading any data.
    const uint32_t size = 0x16000u + 0x10000u * 0x8000u;
    EXPECT_EQ(sa_write_aes_fw_image(fw_AesImage, size, 0), -1);
    EXPECT_EQ(error_lines(),
              std::vector<std::string>{"***ERR*** Error File Size -- FW Binary is bigger than Flash ROM space"});
    EXPECT_TRUE(model().transcript().empty()) << model().transcript_text();
}

// A flash byte that goes bad between programming and the checksum request.
TEST_F(FwWriteTest, CorruptedFlashReportsBothChecksums) {
    const unsigned offset = 0x20000;  // inside a large sector
    {
        // The action fires on the application's last report, and the 500 ms pause before the
        // checksum request gives it time to change the flash. Leaving the block joins the watcher
        // before the flash is read back.
        WhenSeen corrupt(model(), Kind::Write, 2944, [&] {
            // XOR changes the byte whatever its value, where a fixed value might equal what is
            // already there.
            model().set_flash_plain(offset, {static_cast<uint8_t>(model().flash_plain()[offset] ^ 0x40)});
        });
        EXPECT_EQ(sa_write_aes_fw_image(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum), -1);
        ASSERT_TRUE(corrupt.fired());
    }
    const std::vector<uint8_t> flash = model().flash_plain();
    const uint32_t read_back = fwcipher::checksum(flash.data(), fw_AesImage_size);
    ASSERT_NE(read_back, fw_AesImage_chksum);
    EXPECT_EQ(error_lines(), std::vector<std::string>{std::string(wxString::Format(
                                 "***ERR*** FW Update -- Read back Checksum=0x%x should be 0x%x", read_back,
                                 fw_AesImage_chksum))});
}

// A block altered on its way in: the adapter programs what it deciphers.
TEST_F(FwWriteTest, CorruptedBlockReportsBothChecksums) {
    std::vector<uint8_t> image(blfw_AesImage, blfw_AesImage + blfw_AesImage_size);
    // In CBC this garbles the whole plaintext block at 0x1230 and flips the same bit at 0x1244 in
    // the next one.
    image[0x1234] ^= 0x01;
    std::vector<uint8_t> plain(image.size());
    // The expected read-back value comes from deciphering the altered copy, while the call is
    // still given the checksum of the unaltered image.
    fwcipher::decipher(image.data(), 0, blfw_AesImage_size, plain.data());
    const uint32_t read_back = fwcipher::checksum(plain.data(), blfw_AesImage_size);

    EXPECT_EQ(sa_write_aes_fw_image(image.data(), blfw_AesImage_size, blfw_AesImage_chksum), -1);
    EXPECT_EQ(error_lines(), std::vector<std::string>{std::string(wxString::Format(
                                 "***ERR*** FW Update -- Read back Checksum=0x%x should be 0x%x", read_back,
                                 blfw_AesImage_chksum))});
}

TEST_F(FwWriteTest, UnreadableChecksumIsReported) {
    struct {
        const char* fault;
        emu::Faults faults;
    } const cases[] = {
        {"no reply", [] { emu::Faults f; f.get_fail = 1000; return f; }()},
        {"reply one byte short", [] { emu::Faults f; f.get_wrong_length = 1000; return f; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        fresh_log();
        model().clear_transcript();
        // Faults are set after the fixture has read the configuration and lifted right after the
        // write, so they touch nothing but the write under test.
        model().set_faults(c.faults);
        EXPECT_EQ(sa_write_aes_fw_image(blfw_AesImage, blfw_AesImage_size, blfw_AesImage_chksum), -1);
        model().set_faults({});
        const auto errors = error_lines();
        ASSERT_FALSE(errors.empty());
        // Only the last line is compared, which leaves room for other errors logged before it.
        EXPECT_EQ(errors.back(), "***ERR*** FW Update -- Can not read Checksum, please try again");
        EXPECT_EQ(wire(Kind::Write).size(), 256u);
        // A failed read must not make the write ask for the checksum again.
        EXPECT_EQ(commands(wire::checksum::kCode).size(), 1u);
    }
}

// Size 0 maps to 0 sectors: the flash command still goes out, with a count of zero, and no report
// follows. The write succeeds because the expected checksum passed in is also 0.
TEST_F(FwWriteTest, EmptyImageSendsOnlyTheCommand) {
    model().clear_transcript();
    // CRC-32 of nothing.
    EXPECT_EQ(sa_write_aes_fw_image(fw_AesImage, 0, 0), 0);
    EXPECT_TRUE(wire(Kind::Write).empty());
    ASSERT_EQ(commands(wire::memory::kCode).size(), 1u);
    EXPECT_EQ(wire::get_u32(&commands(wire::memory::kCode)[0].bytes[wire::memory::kOffCount]), 0u);
}

}  // namespace
