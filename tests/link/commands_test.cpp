// The command set, byte for byte, against the emulated adapter.
#include <atomic>
#include <optional>
#include <cstring>
#include <functional>
#include <numeric>

#include "adapter/adapter_ids.h"
#include "adapter/byte_order.h"
#include "adapter/commands.h"
#include "adapter/transport.h"
#include "adapter_fixture.h"
#include "common/log_capture.h"
#include "common/when_seen.h"

namespace {

using Commands = AdapterTest;

// The step of 7 is odd, so the values repeat only after 256 bytes. Neighbouring 64-byte blocks
// start 192 apart (64 * 7 modulo 256), which makes a swapped or repeated block show up in a
// comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Numbers travel low byte first: address 3906 is 0x0F42 and appears as 42 0f from byte 10, and
// length 964 is 0x03C4 and appears as c4 03 from byte 14. The results of the calls are ignored,
// since only the announced command matters here.
TEST_F(Commands, CommandReportsAreByteExact) {
    struct Case {
        const char* name;
        std::function<void(hid_device*)> call;
        const char* report;  // the 21-byte command report, id first
    };
    static unsigned char buf[4096];
    unsigned int sum = 0;
    HIDSA_SYS_CONFIG cfg{};
    const Case cases[] = {
        {"get configuration", [&](hid_device* d) { sa_get_config(d, &cfg); },
         "00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"read EEPROM", [&](hid_device* d) { sa_read_eeprom(d, buf, 3906, 2); },
         "00 02 10 00 00 00 02 00 00 00 42 0f 00 00 02 00 00 00 00 00 00"},
        {"write EEPROM", [&](hid_device* d) { sa_write_eeprom(d, buf, 0xA00, 964); },
         "00 02 10 00 00 00 02 01 00 00 00 0a 00 00 c4 03 00 00 00 00 00"},
        {"write flash, enciphered", [&](hid_device* d) { sa_write_user_fw(d, buf, &cfg, 0, 1); },
         "00 02 10 00 00 00 01 03 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"write flash, plain", [&](hid_device* d) { sa_write_user_fw(d, buf, &cfg, 0, 0); },
         "00 02 10 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"get checksum", [&](hid_device* d) { sa_get_chksum(d, &sum, &cfg, 0x2D000); },
         "00 0a 0c 00 00 00 00 00 00 00 00 d0 02 00 00 00 00 00 00 00 00"},
        {"reboot", [&](hid_device* d) { sa_reboot(d, 0x11223344); },
         "00 04 09 00 00 00 44 33 22 11 03 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().clear_transcript();
        c.call(dev);
        // Data reports are of another kind, so the first feature report is the command itself.
        // Comparing whole vectors also checks its length of 21.
        const auto sets = wire(Kind::FeatureSet);
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(sets[0].bytes, hex(c.report));
    }
    refusals_expected = true;  // the reboot above carries a guard the adapter ignores
}

TEST_F(Commands, ShortEepromWriteFillsTheBlockWith0xFF) {
    // A full copy taken before the write, so the last comparison covers all cells, including those
    // just after the two written ones, where the 0xFF filling would land if it were stored.
    const std::vector<uint8_t> before = model().eeprom();
    unsigned char data[2] = {0x12, 0x34};
    ASSERT_EQ(sa_write_eeprom(dev, data, 3906, 2), 0);

    const auto writes = wire(Kind::Write);
    ASSERT_EQ(writes.size(), 1u);
    // 65 bytes are the report id and one 64-byte block.
    ASSERT_EQ(writes[0].bytes.size(), 65u);
    EXPECT_EQ(writes[0].bytes[0], 0);
    EXPECT_EQ(writes[0].bytes[1], 0x12);
    EXPECT_EQ(writes[0].bytes[2], 0x34);
    for (size_t i = 3; i <= 64; ++i) EXPECT_EQ(writes[0].bytes[i], 0xFF) << "byte " << i;

    std::vector<uint8_t> expected = before;
    expected[3906] = 0x12;
    expected[3907] = 0x34;
    EXPECT_EQ(model().eeprom(), expected) << "only the announced two bytes change";
}

TEST_F(Commands, EepromReadIsBlockwiseWithAShortLastBlock) {
    const auto content = pattern(emu::kEepromSize, 3);
    model().set_eeprom(0, content);
    // 666 bytes are ten blocks of 64 and a last one of 26, hence eleven reads. The 16 extra bytes
    // of 0xEE reveal a last block copied at its full 64 bytes.
    std::vector<unsigned char> buf(666 + 16, 0xEE);
    ASSERT_EQ(sa_read_eeprom(dev, buf.data(), 0, 666), 0);
    EXPECT_EQ(wire(Kind::FeatureGet).size(), 11u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 666, content.begin()));
    for (size_t i = 666; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << "wrote past the range at " << i;
}

TEST_F(Commands, EepromRoundTripAcrossBlockBoundaries) {
    struct Case {
        unsigned addr, len;
    };
    // The cases cover a single byte, two bytes on either side of offset 64, a full block at an
    // unaligned address, and 964 bytes, which end in a block of only 4. The adapter is shared by
    // all cases, so each reads back just the range it wrote.
    for (const Case c : {Case{0, 1}, Case{63, 2}, Case{100, 64}, Case{2560, 964}, Case{3968, 64}, Case{4095, 1}}) {
        SCOPED_TRACE(testing::Message() << "addr " << c.addr << " len " << c.len);
        auto data = pattern(c.len, static_cast<uint8_t>(c.addr));
        ASSERT_EQ(sa_write_eeprom(dev, data.data(), c.addr, c.len), 0);
        std::vector<unsigned char> back(c.len);
        ASSERT_EQ(sa_read_eeprom(dev, back.data(), c.addr, c.len), 0);
        EXPECT_EQ(back, data);
    }
}

TEST_F(Commands, ZeroLengthReadSendsOnlyTheCommand) {
    unsigned char b = 0x5A;
    EXPECT_EQ(sa_read_eeprom(dev, &b, 0, 0), 0);
    EXPECT_EQ(wire(Kind::FeatureSet).size(), 1u);
    EXPECT_TRUE(wire(Kind::FeatureGet).empty());
    EXPECT_EQ(b, 0x5A);
}

TEST_F(Commands, EepromReadStopsWhenItsCommandFails) {
    // One failed send is enough: the read must report it rather than go on to fetch data for a
    // command that never arrived.
    model().set_faults({.send_fail = 1});
    LogCapture log;
    unsigned char buf[64];
    EXPECT_LT(sa_read_eeprom(dev, buf, 0, 64), 0);
    EXPECT_TRUE(wire(Kind::FeatureGet).empty()) << "no data is asked for after a failed command";
}

TEST_F(Commands, FlashWriteSendsSixtyFourOrFiveHundredTwelveBlocksPerSector) {
    struct Case {
        unsigned sectors;
        size_t reports;
    };
    // The first 22 sectors take 64 reports (4096 bytes) each, giving 1408. The 23rd takes 512
    // (32768 bytes), giving 1920, so these two cases sit on either side of the change in sector
    // size.
    for (const Case c : {Case{0, 0}, Case{1, 64}, Case{22, 1408}, Case{23, 1920}}) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors");
        model().clear_transcript();
        // The spare byte keeps the vector from being empty with zero sectors. The comparison with
        // the flash leaves it out through end() - 1.
        std::vector<unsigned char> image(emu::flash_bytes_for_sectors(c.sectors) + 1);
        std::iota(image.begin(), image.end(), 0);
        EXPECT_EQ(sa_write_user_fw(dev, image.data(), &sa_cfg, c.sectors, 0), 0);
        EXPECT_EQ(wire(Kind::FeatureSet).size(), 1u);
        const auto writes = wire(Kind::Write);
        ASSERT_EQ(writes.size(), c.reports);
        for (size_t i = 0; i < writes.size(); ++i) {
            ASSERT_EQ(writes[i].bytes.size(), 65u);
            // Byte 0 is the report id, so the image data starts at byte 1, and report i must carry
            // the block at offset i * 64.
            ASSERT_EQ(0, std::memcmp(&writes[i].bytes[1], &image[i * 64], 64)) << "report " << i;
        }
        if (c.sectors) {
            const auto plain = model().flash_plain();
            EXPECT_TRUE(std::equal(image.begin(), image.end() - 1, plain.begin()))
                << "a plain-mode write is programmed as sent";
        }
    }
}

TEST_F(Commands, FlashWriteStopsBetweenSectors) {
    struct Case {
        const char* name;
        size_t stop_at;  // 0: before the call, else as this data report goes out
        int result;
        size_t reports;
    };
    const Case cases[] = {
        {"stop before the transfer: no data", 0, -1, 0},
        {"stop inside sector 1: the rest of it, nothing of sector 2", 64 + 10, -1, 128},
        {"stop inside the last sector: the image goes out whole", 128 + 10, 0, 192},
    };
    std::vector<unsigned char> image(emu::flash_bytes_for_sectors(3));
    // The write's own stop checks, over a transport that ignores stop
    // requests (the real one refuses every report once a stop is asked for,
    // which would hide whether the write stops by itself).
    const TransportStopShield stopless;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_stop = c.stop_at == 0;
        model().clear_transcript();
        // Raised as that data report goes out, before the write sees it taken.
        std::optional<WhenSeen> strike;
        if (c.stop_at) strike.emplace(model(), Kind::Write, c.stop_at, [] { thread_stop = true; });
        EXPECT_EQ(sa_write_user_fw(dev, image.data(), &sa_cfg, 3, 1), c.result);
        EXPECT_EQ(wire(Kind::Write).size(), c.reports);
    }
    refusals_expected = true;  // a stopped write leaves the adapter waiting for blocks
}

TEST_F(Commands, ConfigurationReplyAndOlderLayoutConversion) {
    struct Case {
        const char* name;
        const char* wire;  // the 20 bytes the adapter holds
        uint16_t bootVer, sectorNum, sectorSize;
        uint8_t cfgVer, hwVer;
    };
    const Case cases[] = {
        {"current layout", "04 02 01 00 00 00 00 00 00 00 19 00 00 10 a0 00 00 00 00 00", 0x0204, 25, 4096, 1, 0xA0},
        {"older layout", "05 02 00 00 00 00 00 00 00 00 aa bb 05 00 00 10 77 00 00 00", 0x0205, 5, 4096, 0, 0},
        // The older layout has no hardware byte: byte 14 is the sector size's
        // low byte, and 0xA0 read as hwVer would pass for a Ramsel-Q.
        {"older layout, sector size 0x10A0", "05 02 00 00 00 00 00 00 00 00 aa bb 05 00 a0 10 77 00 00 00", 0x0205, 5,
         0x10A0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.wire);
        model().set_config_bytes(0, bytes);
        HIDSA_SYS_CONFIG got;
        std::memset(&got, 0xCC, sizeof got);
        ASSERT_EQ(sa_get_config(dev, &got), 20);
        EXPECT_EQ(got.bootVer, c.bootVer);
        EXPECT_EQ(got.cfgVer, c.cfgVer);
        EXPECT_EQ(got.fwSectorNum, c.sectorNum);
        EXPECT_EQ(got.fwSectorSize, c.sectorSize);
        EXPECT_EQ(got.hwVer, c.hwVer);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&got)[15], bytes[15]) << "byte 15 keeps its value";
    }
}

TEST_F(Commands, FailedConfigurationReadLeavesTheRecordUnchanged) {
    LogCapture log;
    // A request is tried up to 100 times, so all of its tries have to fail. With fewer faults a
    // later try could succeed and fill the record.
    model().set_faults({.get_fail = 100});
    HIDSA_SYS_CONFIG got;
    std::memset(&got, 0xCC, sizeof got);
    EXPECT_LT(sa_get_config(dev, &got), 0);
    for (size_t i = 0; i < sizeof got; ++i) EXPECT_EQ(reinterpret_cast<uint8_t*>(&got)[i], 0xCC);
}

TEST_F(Commands, ChecksumIsTheFourByteLittleEndianReply) {
    model().set_flash_plain(0, pattern(4096, 9));
    unsigned int sum = 0;
    // The result is the length of the reply in bytes, not a plain 0 for success.
    EXPECT_EQ(sa_get_chksum(dev, &sum, &sa_cfg, 4096), 4);
    const auto gets = wire(Kind::FeatureGet);
    ASSERT_EQ(gets.size(), 1u);
    ASSERT_GE(gets[0].bytes.size(), 5u);
    EXPECT_EQ(sum, le::get_u32(&gets[0].bytes[1]));
    // sum started at 0, so this also rules out a checksum that was never stored or a reply of
    // zeros.
    EXPECT_NE(sum, 0u);
}

TEST_F(Commands, ChecksumOfAnyOtherLengthIsNeverAccepted) {
    LogCapture log;
    model().set_faults({.get_wrong_length = 100});
    // A recognisable start value shows that a rejected reply is not written to the caller's
    // variable.
    unsigned int sum = 0xDEAD;
    EXPECT_EQ(sa_get_chksum(dev, &sum, &sa_cfg, 64), -1);
    EXPECT_EQ(sum, 0xDEADu);
    EXPECT_EQ(log.full_matching("Error Get Report").size(), 1u);
}

TEST_F(Commands, LinkTestPassesOnlyWhenAllTwentyOneRepliesMatch) {
    EXPECT_EQ(sa_comm_isOK(dev), 0);
    EXPECT_EQ(wire(Kind::FeatureGet).size(), 21u);

    // One reply that differs only in a byte nobody interprets.
    model().clear_transcript();
    model().set_faults({.unstable_config = 1});
    EXPECT_EQ(sa_comm_isOK(dev), -1);
    // Two replies are the fewest that can differ, so the bound leaves no room for going through
    // all 21.
    EXPECT_LE(wire(Kind::FeatureGet).size(), 2u) << "gives up at the first difference";
}

TEST_F(Commands, RebootActsOnlyOnTheGuard) {
    const int before = model().reboots();
    // Flipping the lowest bit gives the nearest wrong guard. The call still returns 0, because
    // that only says the report was sent, so the adapter's own reboot counter has to tell whether
    // it acted.
    EXPECT_EQ(sa_reboot(dev, SA_REBOOT_GUARD ^ 1), 0);
    EXPECT_EQ(model().reboots(), before);
    EXPECT_EQ(sa_reboot(dev, SA_REBOOT_GUARD), 0);
    EXPECT_EQ(model().reboots(), before + 1);
    refusals_expected = true;
}

}  // namespace
