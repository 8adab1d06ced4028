// Expert settings record: defaults, the check and its version check, and the
// write's checksum and log lines.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "adapter/expert_record.h"
#include "tests/common/log_capture.h"
#include "tests/records/record_test_util.h"

using records::Bytes;
using records::BytesOf;
using rec_test::from_hex;

namespace {

using Expert = sa_eeprom_expert_t;

using records::Resum;

// 0.7x reducer, focus delta 1.5 %, AV offset -7: the sum is 1 + 8 + 3 + 249.
Expert user_settings() { return records::Expert(sa_eeprom_booster_val[1], 3, -7); }

TEST(ExpertRecord, BoosterCodesInListOrder) {
    // The record stores the code, not the list position. Position 1 holds 0x08, which is the 8 in
    // the sum of user_settings().
    EXPECT_EQ(sa_eeprom_booster_val[0], 0x00);
    EXPECT_EQ(sa_eeprom_booster_val[1], 0x08);
}

TEST(ExpertRecord, InitGivesTheGoldenDefaultsWithCrc1) {
    // The 0xAA fill shows any byte that init fails to set. The sum of the defaults is 1 because
    // the version byte is the only nonzero one it covers.
    std::memset(&sa_eeprom_expert, 0xAA, sizeof sa_eeprom_expert);
    sa_eeprom_expert_init();
    EXPECT_EQ(BytesOf(sa_eeprom_expert), from_hex("58f1 0100 05 01 00 00 00 00"));
    EXPECT_EQ(sa_eeprom_expert_check(), 0);
}

TEST(ExpertRecord, UserSettingsGiveCrc261) {
    // The sum runs over the five bytes from offset 5: 1 + 8 + 0 + 3 + 249 = 261 = 0x0105, stored
    // low byte first as 05 01. The offset -7 counts as its unsigned byte, 0xf9 = 249.
    EXPECT_EQ(BytesOf(user_settings()), from_hex("58f1 0501 05 01 08 00 03 f9"));
}

// One damaged or unusual record and what the check answers: 0 for a record left as it is, 1 for
// one that was repaired, 2 for one that is rejected, logged and left unchanged.
struct CheckCase {
    const char* name;
    std::function<void(Expert&)> make;
    int expected;
    std::function<void(Expert&)> repair;  // what the check must change; nothing when empty
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class ExpertCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ExpertCheck, ResultLogAndBytesAfterwards) {
    const CheckCase& c = GetParam();
    LogCapture log;
    sa_eeprom_expert = user_settings();
    c.make(sa_eeprom_expert);
    // Copied after the damage and before the check, so a case without a repair demands that the
    // check changes no byte.
    Expert want = sa_eeprom_expert;
    if (c.repair) c.repair(want);

    EXPECT_EQ(sa_eeprom_expert_check(), c.expected);
    EXPECT_EQ(BytesOf(sa_eeprom_expert), BytesOf(want));
    const auto lines = log.full();
    if (c.expected == 2) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "***ERR*** sa_eeprom_expert Check NG -- " + sa_eeprom_sys_cfg_text().ToStdString());
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

// The erased records show that the sign is tested first: all zeros would match a length of 0 and a
// sum of 0, and its version 0 would otherwise count as a layout change. A length of 3 sums only 1
// + 8 + 0 = 9. Changing the offset to 7 makes the true sum 19 against the stored 261.
const CheckCase kCheckCases[] = {
    {"UserSettings", [](Expert&) {}, 0, {}},
    {"Length0MatchesCrc0", [](Expert& e) { e.length = 0; e.crc = 0; }, 0, {}},
    {"ShorterRangeWithItsSum", [](Expert& e) { e.length = 3; Resum(e); }, 0, {}},
    {"WrongSum", [](Expert& e) { e.crc++; }, 2, {}},
    {"SettingChangedAfterTheSum", [](Expert& e) { e.avtv_offset = 7; }, 2, {}},
    {"SumStoredBigEndian", [](Expert& e) { e.crc = 0x0501; }, 2, {}},
    {"SignByteSwapped", [](Expert& e) { e.sign = 0x58F1; }, 2, {}},
    {"ErasedZero", [](Expert& e) { std::memset(&e, 0x00, sizeof e); }, 2, {}},
    {"ErasedFF", [](Expert& e) { std::memset(&e, 0xFF, sizeof e); }, 2, {}},
    {"Ver0ClearsTheLaterSettings", [](Expert& e) { e.ver = 0; e.reserved = 2; e.crc = 0; e.length = 9; }, 1,
     [](Expert& e) {
         e.ver = 1;
         e.length = 5;
         e.focus_delta = 0;
         e.avtv_offset = 0;
         // The booster code 8 and the reserved byte 2 survive, and the two later settings add
         // nothing: 11 in all. The stored sum of 0 does not lead to a rejection, because the
         // version is dealt with before the sum.
         e.crc = 1 + 8 + 2;
     }},
    {"Ver4WithAWrongSumIsALayoutChange", [](Expert& e) { e.ver = 4; e.crc = 0xDEAD; }, 1,
     [](Expert& e) { e.ver = 1; e.crc = 261; }},
    {"Ver2KeepsEverySetting", [](Expert& e) { e.ver = 2; e.length = 1; e.crc = 2; }, 1,
     [](Expert& e) { e.ver = 1; e.length = 5; e.crc = 261; }},
    {"Ver0xFFIsALayoutChange", [](Expert& e) { e.ver = 0xFF; e.length = 0xFF; }, 1,
     [](Expert& e) { e.ver = 1; e.length = 5; e.crc = 261; }},
    // A length past the record: the sum stops at offset 9; settings that it
    // vouches for are kept and the length is set right.
    {"Length6WithTheRecordSum", [](Expert& e) { e.length = 6; }, 1, [](Expert& e) { e.length = 5; }},
    {"Length255WithTheRecordSum", [](Expert& e) { e.length = 255; }, 1, [](Expert& e) { e.length = 5; }},
    {"Length255WithAWrongSum", [](Expert& e) { e.length = 255; e.crc = 0x0106; }, 2, {}},
};

// The names become part of the test names, so each must be unique and use only characters
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Table, ExpertCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExpertRecord, VersionCheckAnswers) {
    const struct {
        uint8_t ver;
        int expected;
    } cases[] = {{0, -1}, {1, 0}, {2, -1}, {4, -1}, {0xFF, -1}};
    for (const auto& c : cases) {
        sa_eeprom_expert = user_settings();
        sa_eeprom_expert.ver = c.ver;
        const Expert before = sa_eeprom_expert;
        EXPECT_EQ(sa_eeprom_expert_ver_check(), c.expected) << int{c.ver};
        // Only the answer 0 promises untouched bytes. After -1 the record has been rewritten, but
        // version 1 and the booster code must hold in either case.
        if (c.expected == 0) {
            EXPECT_EQ(BytesOf(sa_eeprom_expert), BytesOf(before));
        }
        EXPECT_EQ(sa_eeprom_expert.ver, 1) << int{c.ver};
        EXPECT_EQ(sa_eeprom_expert.booster, 8) << int{c.ver};
    }
}

// Without a device the transfer fails at once and quietly.
TEST(ExpertRecordWrite, RecomputesTheSumLogsAndReportsAFailedTransfer) {
    LogCapture log;
    sa_eeprom_expert = user_settings();
    // Cleared so that the 261 expected below can only come from the write computing it again.
    sa_eeprom_expert.crc = 0;
    EXPECT_LT(sa_eeprom_expert_write(nullptr), 0);
    EXPECT_EQ(sa_eeprom_expert.crc, 261) << "the recomputed sum stays in the copy";
    const auto lines = log.full();
    ASSERT_EQ(lines.size(), 2u);
    // The write is logged before its outcome is known, so a failed transfer leaves this line
    // followed by the error line.
    EXPECT_EQ(lines[0], "sa_eeprom_expert Write -- " + sa_eeprom_sys_cfg_text().ToStdString());
    EXPECT_EQ(lines[1], "***ERR*** sa_eeprom -- sa_eeprom_expert_write() NG");
}

TEST(ExpertRecordWrite, AnOverlongLengthNeverSumsPastTheRecord) {
    sa_eeprom_expert = user_settings();
    // 200 bytes from offset 5 would run far beyond the 10-byte record. The sum has to stop at its
    // end, which gives the same 261 as the proper length of 5.
    sa_eeprom_expert.length = 200;
    sa_eeprom_expert_write(nullptr);
    EXPECT_EQ(sa_eeprom_expert.crc, 261);
}

TEST(ExpertRecordRead, AFailedTransferLeavesTheCopyAsItWas) {
    sa_eeprom_expert = user_settings();
    EXPECT_LT(sa_eeprom_expert_read(nullptr), 0);
    // The copy is compared with a freshly built record, so a failed read that clears or partly
    // fills it is noticed.
    EXPECT_EQ(BytesOf(sa_eeprom_expert), BytesOf(user_settings()));
}

}  // namespace
