// System configuration record: defaults, checksum range, check, layout-1
// upgrade, serial text and the log line.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "adapter/sys_cfg_record.h"
#include "firmware/release.h"
#include "tests/common/log_capture.h"
#include "tests/records/record_test_util.h"

using records::Bytes;
using records::BytesOf;
using rec_test::from_hex;

namespace {

// The record after init with the tool's release numbers, byte for byte.
const Bytes kDefaultRecord = from_hex(
    "23f4 6402 3b 03 0703 13010300"
    "303030303030303030303030 00000000"
    "00000000 00 00 00 00 00000000"
    "000000000000000000000000000000000000000000000000");

// The record copy under test is the global sa_eeprom_sys_cfg, which outlives a single test, so a
// test that works on it has to reset it first. This helper does that without a device; later edits
// to the fields leave the crc from init standing until something sums again.
void init_defaults() { sa_eeprom_sys_cfg_init(nullptr, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER); }

using records::Resum;

TEST(SysCfgRecord, InitGivesTheGoldenDefaultRecordWithCrc612) {
    std::memset(&sa_eeprom_sys_cfg, 0xAA, sizeof sa_eeprom_sys_cfg);
    init_defaults();
    EXPECT_EQ(BytesOf(sa_eeprom_sys_cfg), kDefaultRecord);
    EXPECT_EQ(sa_eeprom_sys_cfg.crc, 612);
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), 0);
}

TEST(SysCfgRecord, InitTakesTheCallersVersions) {
    sa_eeprom_sys_cfg_init(nullptr, 0x0A0B0C0D, 0x1234);
    const Bytes b = BytesOf(sa_eeprom_sys_cfg);
    EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 12), from_hex("3412 0d0c0b0a"));
    EXPECT_EQ(sa_eeprom_sys_cfg.crc, rec_test::plain_sum(b, 5, 63));
}

struct SumCase {
    const char* name;
    unsigned length;
    // Equals 4 + length, held at 63: length 40 gives 44, while length 60 would give 64 and is cut.
    // The value 4 lies before the first summed byte and stands for an empty range.
    size_t last;  // last offset the sum may cover
};

TEST(SysCfgRecord, SumCoversLengthBytesFromOffset5AndStopsAtTheRecordEnd) {
    Bytes rec(64);
    // Neighbouring bytes differ, so a range shifted by one changes the sum, and all are 0x80 or
    // above, so adding them as signed values would show as well. Length 1 must give rec[5], which
    // is 0x85.
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(0x80 + i);
    const SumCase cases[] = {
        {"length 0 sums nothing", 0, 4},
        {"length 1 is the ver byte", 1, 5},
        {"length 40 is offsets 5..44", 40, 44},
        {"length 59 is the whole record", 59, 63},
        {"length 60 is cut at offset 63", 60, 63},
        {"length 255 is cut at offset 63", 255, 63},
    };
    for (const auto& c : cases) {
        // The empty range is handled apart because its last offset lies before its first.
        const unsigned want = c.last < 5 ? 0 : rec_test::plain_sum(rec, 5, c.last);
        EXPECT_EQ(eeprom::record_sum(rec.data(), rec.size(), c.length), want) << c.name;
    }
}

struct CheckCase {
    const char* name;
    // Runs after init_defaults, so a case that changes a summed byte must call resum itself if the
    // sum is meant to stay right.
    std::function<void(sa_eeprom_sys_cfg_t&)> make;  // applied to the default record
    int expected;
};
// GoogleTest finds this overload through the type's namespace and prints the case name in place of
// a dump of the object's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class SysCfgCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SysCfgCheck, ResultLogAndUnchangedCopy) {
    const CheckCase& c = GetParam();
    LogCapture log;
    init_defaults();
    c.make(sa_eeprom_sys_cfg);
    const Bytes before = BytesOf(sa_eeprom_sys_cfg);

    EXPECT_EQ(sa_eeprom_sys_cfg_check(), c.expected);
    EXPECT_EQ(BytesOf(sa_eeprom_sys_cfg), before) << "the check never changes the copy";
    const auto lines = log.full();
    if (c.expected == 0) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "***ERR*** sa_eeprom_sys_cfg Check NG -- " + sa_eeprom_sys_cfg_text().ToStdString());
    }
}

const CheckCase kCheckCases[] = {
    {"Defaults", [](sa_eeprom_sys_cfg_t&) {}, 0},
    {"Length34WithItsSum", [](sa_eeprom_sys_cfg_t& c) { c.length = 34; Resum(c); }, 0},
    {"Length33WithItsSum", [](sa_eeprom_sys_cfg_t& c) { c.length = 33; Resum(c); }, -1},
    {"Length59WithItsSum", [](sa_eeprom_sys_cfg_t& c) { c.app_chksum = 0x11223344; Resum(c); }, 0},
    {"Length60WithTheRecordSum", [](sa_eeprom_sys_cfg_t& c) { c.length = 60; Resum(c); }, -1},
    {"Length255WithTheRecordSum", [](sa_eeprom_sys_cfg_t& c) { c.length = 255; Resum(c); }, -1},
    {"Length0WithCrc0", [](sa_eeprom_sys_cfg_t& c) { c.length = 0; c.crc = 0; }, -1},
    {"ShortRangeIgnoresBytesBehindIt",
     [](sa_eeprom_sys_cfg_t& c) { c.length = 40; Resum(c); c.reserved2[10] = 0xFF; }, 0},
    {"ShortRangeStillCoversItsLastByte",
     [](sa_eeprom_sys_cfg_t& c) { c.length = 40; Resum(c); c.reserved2[4] = 1; }, -1},
    {"CrcOffByOne", [](sa_eeprom_sys_cfg_t& c) { c.crc++; }, -1},
    {"CrcStoredBigEndian", [](sa_eeprom_sys_cfg_t& c) { c.crc = 0x6402; }, -1},
    {"SerialChangedAfterTheSum", [](sa_eeprom_sys_cfg_t& c) { c.serial[0] = '1'; }, -1},
    {"SignByteSwapped", [](sa_eeprom_sys_cfg_t& c) { c.sign = 0x23F4; }, -1},
    {"ErasedZero", [](sa_eeprom_sys_cfg_t& c) { std::memset(&c, 0x00, sizeof c); }, -1},
    {"ErasedFF", [](sa_eeprom_sys_cfg_t& c) { std::memset(&c, 0xFF, sizeof c); }, -1},
    {"ErasedFFWithValidSign",
     [](sa_eeprom_sys_cfg_t& c) { std::memset(&c, 0xFF, sizeof c); c.sign = SA_EEPROM_SYS_CFG_SIGN; }, -1},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SysCfgCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SysCfgRecord, LayoutOneWithAWrongSumIsUpgradedWithOneLineAndThenPasses) {
    LogCapture log;
    init_defaults();
    sa_eeprom_sys_cfg.ver = SA_EEPROM_SYS_CFG_VER_V1;
    sa_eeprom_sys_cfg.length = 40;
    sa_eeprom_sys_cfg.crc = 0x1234;
    std::memcpy(sa_eeprom_sys_cfg.serial, "RQ12", 5);
    const std::string as_read = sa_eeprom_sys_cfg_text().ToStdString();

    EXPECT_TRUE(sa_eeprom_sys_cfg_upgrade_v1());
    EXPECT_EQ(sa_eeprom_sys_cfg.ver, SA_EEPROM_SYS_CFG_VER);
    EXPECT_EQ(sa_eeprom_sys_cfg.length, SA_EEPROM_SYS_CFG_LENGTH);
    EXPECT_EQ(sa_eeprom_sys_cfg.crc, rec_test::plain_sum(BytesOf(sa_eeprom_sys_cfg), 5, 63));
    EXPECT_EQ(sa_eeprom_serial_text(sa_eeprom_sys_cfg).ToStdString(), "RQ12") << "the fields are kept";
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), 0);

    // The line shows the record as it was read, before the upgrade.
    const auto lines = log.full();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "sa_eeprom_sys_cfg,Read V1 -- " + as_read);
}

TEST(SysCfgRecord, OtherLayoutsAreNotUpgraded) {
    for (uint8_t ver : {0, 2, 3, 4, 0xFF}) {
        LogCapture log;
        init_defaults();
        sa_eeprom_sys_cfg.ver = ver;
        sa_eeprom_sys_cfg.length = 40;
        const Bytes before = BytesOf(sa_eeprom_sys_cfg);
        EXPECT_FALSE(sa_eeprom_sys_cfg_upgrade_v1()) << int{ver};
        EXPECT_EQ(BytesOf(sa_eeprom_sys_cfg), before) << int{ver};
        EXPECT_TRUE(log.full().empty()) << int{ver};
    }
}

TEST(SysCfgRecord, LogTextOfTheDefaults) {
    init_defaults();
    // Sign is printed as bare hex, length and ver as decimal; the crc 612 appears as 0x0264. The
    // bytes of reserved2 are not part of the line.
    EXPECT_EQ(sa_eeprom_sys_cfg_text().ToStdString(),
              "sign=f423,crc=0x0264,59,3,0x0307,0x00030113,000000000000,0x00000000,0x00,0x00,0,0x00,0x00000000");
}

TEST(SysCfgRecord, LogTextTakesEveryFieldInOrderAndUnsigned) {
    // Starts from zero instead of the defaults, so each value in the line comes from the
    // assignments below. Most have their top bit set: a length of 200 taken as a signed byte would
    // print as -56.
    std::memset(&sa_eeprom_sys_cfg, 0, sizeof sa_eeprom_sys_cfg);
    sa_eeprom_sys_cfg.sign = 0xF423;
    sa_eeprom_sys_cfg.crc = 0xBEEF;
    sa_eeprom_sys_cfg.length = 200;
    sa_eeprom_sys_cfg.ver = 250;
    sa_eeprom_sys_cfg.app_ver = 0xABCD;
    sa_eeprom_sys_cfg.release_ver = 0x89ABCDEF;
    std::memcpy(sa_eeprom_sys_cfg.serial, "SN-42", 6);
    sa_eeprom_sys_cfg.app_chksum = 0xDEADBEEF;
    sa_eeprom_sys_cfg.flags = 0x03;
    sa_eeprom_sys_cfg.fw_state = 0x04;
    sa_eeprom_sys_cfg.app_sectors = 200;
    sa_eeprom_sys_cfg.reserved = 0x7F;
    sa_eeprom_sys_cfg.boot_chksum = 0x01020304;
    EXPECT_EQ(sa_eeprom_sys_cfg_text().ToStdString(),
              "sign=f423,crc=0xbeef,200,250,0xabcd,0x89abcdef,SN-42,0xdeadbeef,0x03,0x04,200,0x7f,0x01020304");
}

TEST(SysCfgRecord, LogLinesCarryCaptionAndMarkerByStyle) {
    LogCapture log;
    init_defaults();
    sa_eeprom_sys_cfg_log("plain caption", eeprom::kStylePlain);
    sa_eeprom_sys_cfg_log("error caption", eeprom::kStyleError);
    const std::string text = sa_eeprom_sys_cfg_text().ToStdString();
    // Both styles share the form "caption -- text"; the error style only puts the marker in front.
    EXPECT_EQ(log.full(), (std::vector<std::string>{"plain caption -- " + text,
                                                     "***ERR*** error caption -- " + text}));
}

struct SerialCase {
    const char* name;
    Bytes serial;  // the 16 serial bytes
    // Must hold exactly 4 bytes, since that many are copied. Printable values here would appear in
    // the text if it ran on past the serial.
    Bytes after;   // the 4 bytes behind the serial (app_chksum)
    std::string expected;
};

TEST(SysCfgRecord, SerialTextNeverRunsPastItsSixteenBytes) {
    const SerialCase cases[] = {
        {"NUL-terminated", from_hex("52513132 33000000 00000000 00000000"), from_hex("41414141"), "RQ123"},
        {"empty", Bytes(16, 0), from_hex("41414141"), ""},
        {"stops at the first NUL", from_hex("41420043 44000000 00000000 00000000"), Bytes(4, 0), "AB"},
        {"fifteen characters", Bytes(15, '7'), Bytes(4, 0), std::string(15, '7')},
        {"no NUL: cut at 16", Bytes(16, 'Z'), from_hex("41424344"), std::string(16, 'Z')},
        {"no NUL, record ends in 0xFF", Bytes(16, 'Z'), Bytes(4, 0xFF), std::string(16, 'Z')},
        {"foreign bytes show as ?", from_hex("410a 7f80 ff42 0000 00000000 00000000"), Bytes(4, 0), "A????B"},
    };
    for (const auto& c : cases) {
        sa_eeprom_sys_cfg_t cfg{};
        // Leaves no zero byte behind the serial by chance, so a missing limit cannot be hidden by
        // a terminator further on.
        std::memset(&cfg, 0xFF, sizeof cfg);
        Bytes s = c.serial;
        // Pads the fifteen-character case with its one NUL; without this the copy of 16 bytes
        // would read past the vector.
        s.resize(16, 0);
        std::memcpy(cfg.serial, s.data(), 16);
        std::memcpy(&cfg.app_chksum, c.after.data(), 4);
        EXPECT_EQ(sa_eeprom_serial_text(cfg).ToStdString(), c.expected) << c.name;
    }
}

TEST(SysCfgRecord, LogTextOfARecordWithoutSerialNul) {
    init_defaults();
    std::memset(sa_eeprom_sys_cfg.serial, 'Q', 16);
    sa_eeprom_sys_cfg.app_chksum = 0x41414141;  // "AAAA" right behind the serial
    // The crc still reads 0x0264 although the serial has changed: the text prints the stored value
    // and does not sum again.
    EXPECT_EQ(sa_eeprom_sys_cfg_text().ToStdString(),
              "sign=f423,crc=0x0264,59,3,0x0307,0x00030113,QQQQQQQQQQQQQQQQ,0x41414141,0x00,0x00,0,0x00,0x00000000");
}

}  // namespace

// Without a device the transfers fail at once and quietly, which shows what
// the operations do around them.
namespace {

TEST(SysCfgRecordWrite, SumsOnlyItsLengthAndReportsAFailedTransfer) {
    LogCapture log;
    init_defaults();
    sa_eeprom_sys_cfg.length = 40;
    sa_eeprom_sys_cfg.boot_chksum = 0x01010101;  // offsets 36..39: inside the range
    sa_eeprom_sys_cfg.reserved2[10] = 0x77;      // offset 50: outside it

    EXPECT_LT(sa_eeprom_sys_cfg_write(nullptr), 0);
    const Bytes b = BytesOf(sa_eeprom_sys_cfg);
    EXPECT_EQ(sa_eeprom_sys_cfg.crc, rec_test::plain_sum(b, 5, 44));
    EXPECT_EQ(sa_eeprom_sys_cfg.length, 40) << "the length is not forced back";
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), 0);
    const auto lines = log.full();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "sa_eeprom_sys_cfg Write -- " + sa_eeprom_sys_cfg_text().ToStdString());
    EXPECT_EQ(lines[1], "***ERR*** sa_eeprom -- sa_eeprom_sys_cfg_write() NG");
}

TEST(SysCfgRecordWrite, AnOverlongLengthNeverSumsPastTheRecord) {
    init_defaults();
    sa_eeprom_sys_cfg.length = 200;
    sa_eeprom_sys_cfg.reserved2[23] = 0x40;  // offset 63, the last byte
    sa_eeprom_sys_cfg_write(nullptr);
    EXPECT_EQ(sa_eeprom_sys_cfg.crc, rec_test::plain_sum(BytesOf(sa_eeprom_sys_cfg), 5, 63));
    EXPECT_EQ(sa_eeprom_sys_cfg.length, 200);
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), -1) << "the check still refuses the length";
}

TEST(SysCfgRecordRead, AFailedTransferLeavesTheCopyAsItWas) {
    LogCapture log;
    init_defaults();
    sa_eeprom_sys_cfg.ver = SA_EEPROM_SYS_CFG_VER_V1;  // would be upgraded by a successful read
    const Bytes before = BytesOf(sa_eeprom_sys_cfg);
    EXPECT_LT(sa_eeprom_sys_cfg_read(nullptr), 0);
    EXPECT_EQ(BytesOf(sa_eeprom_sys_cfg), before);
    EXPECT_TRUE(log.full().empty());
}

}  // namespace

namespace {

// The adapter reopened after its restart is the one searched when its record
// is sound and carries what only the tool writes there as last written; the
// fields the adapter's firmware may change itself do not decide.
TEST(SysCfgRecordIdentity, OnlyWhatTheToolWritesDecides) {
    sa_eeprom_sys_cfg_init(nullptr, 0x30113, 0x0307);
    // Twelve characters and the terminator; serial[11] is the last character, the one the "another
    // serial" case alters.
    std::memcpy(sa_eeprom_sys_cfg.serial, "RQ2026000777", 13);
    sa_eeprom_sys_cfg.flags = 0x03;
    sa_eeprom_sys_cfg.fw_state = 2;
    sa_eeprom_sys_cfg.crc = eeprom::record_sum(&sa_eeprom_sys_cfg, sizeof sa_eeprom_sys_cfg, 59);
    // The reference for all cases. Each one changes its own copy, so no change carries over to the
    // next.
    const sa_eeprom_sys_cfg_t written = sa_eeprom_sys_cfg;

    struct Case {
        const char* name;
        std::function<void(sa_eeprom_sys_cfg_t&)> change;
        bool same;
    };
    // In the "shorter sum range" case the record is sound in itself, as 40 is a valid length with
    // its sum renewed, and is refused only because the length differs from the written one. In
    // "not a record" the sum stays right, because the sign is outside it.
    const Case cases[] = {
        {"unchanged", [](sa_eeprom_sys_cfg_t&) {}, true},
        {"install request cleared", [](sa_eeprom_sys_cfg_t& r) { r.flags = 0; }, true},
        {"fw_state rewritten", [](sa_eeprom_sys_cfg_t& r) { r.fw_state = 9; }, true},
        {"app_sectors, checksums and reserved bytes its own",
         [](sa_eeprom_sys_cfg_t& r) {
             r.app_sectors = 7;
             r.app_chksum = 0x11111111;
             r.boot_chksum = 0x22222222;
             r.reserved = 0x33;
             r.reserved2[5] = 0x44;
         },
         true},
        {"another serial", [](sa_eeprom_sys_cfg_t& r) { r.serial[11] = '8'; }, false},
        {"another release", [](sa_eeprom_sys_cfg_t& r) { r.release_ver = 0x30112; }, false},
        {"another application version", [](sa_eeprom_sys_cfg_t& r) { r.app_ver = 0x0306; }, false},
        {"another layout", [](sa_eeprom_sys_cfg_t& r) { r.ver = 1; }, false},
        {"a shorter sum range", [](sa_eeprom_sys_cfg_t& r) { r.length = 40; }, false},
        {"its sum not right", [](sa_eeprom_sys_cfg_t& r) { r.crc ^= 1; }, false},
        {"not a record", [](sa_eeprom_sys_cfg_t& r) { r.sign = 0xFFFF; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sa_eeprom_sys_cfg_t found = written;
        c.change(found);
        // The adapter keeps its sum right unless the case says otherwise.
        if (std::string(c.name) != "its sum not right")
            found.crc = eeprom::record_sum(&found, sizeof found, found.length);
        EXPECT_EQ(sa_eeprom_sys_cfg_same_identity(found, written), c.same);
    }
}

}  // namespace
