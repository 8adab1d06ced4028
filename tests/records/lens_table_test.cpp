// Lens information table: entry check byte, the check with its repairs, the
// layout upgrades, and what init leaves behind.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "adapter/lens_table.h"
#include "tests/common/log_capture.h"
#include "tests/records/record_test_util.h"

using records::Bytes;
using records::BytesOf;

namespace {

using Table = sa_eeprom_lens_info_tbl_t;
using Entry = sa_eeprom_lens_info_t;

// The check byte sits at offset 20 and a reserved byte at 21, and neither is part of the sum.
uint8_t xor_of_first_20(const Entry& e) {
    const Bytes b = BytesOf(e);
    uint8_t x = 0;
    for (int i = 0; i < 20; ++i) x ^= b[i];
    return x;
}

// A stored lens with valid focus data; every entry differs from the others.
// Its check byte is computed here, not by the code under test.
Entry lens(int n) {
    Entry e = records::Lens(n);
    e.crc = xor_of_first_20(e);
    return e;
}

Entry empty_slot() { return records::EmptySlot(); }

// Current layout, all 30 slots holding lenses; the count decides what is in use.
Table full_table(uint8_t count) {
    // The table starts uninitialised, so every header field is set here. The header takes 6 bytes
    // and each entry 22, which makes 6 + 30 * 22 = 666 bytes.
    Table t;
    t.ver = SA_EEPROM_LENS_INFO_VER;
    t.sign = SA_EEPROM_LENS_INFO_SIGN;
    t.count = count;
    // An unusual value, so that a check which overwrites this byte shows up in the comparison.
    t.reserved = 0x33;
    // Slots behind the count hold valid lenses too, which lets a case tell whether they were left
    // alone or cleared.
    for (int i = 0; i < 30; ++i) t.lens[i] = lens(i);
    return t;
}

// Renews the check byte along with the range. With the old one the entry would be wiped as damaged
// before its focus data mattered.
void with_focus_range(Entry& e, int16_t range) {
    e.focus_range = range;
    e.crc = xor_of_first_20(e);
}

// What the check makes of an entry with implausible focus data.
void focus_invalidated(Entry& e) {
    // Only the focus fields are given up and the rest of the lens stays. The range -1 is itself
    // below the limit of 500, so such an entry is reported again at every check.
    e.focus_range = -1;
    e.focus_distance[0] = 0xFFFF;
    e.focus_distance[1] = 0xFFFF;
    e.crc = xor_of_first_20(e);
}

TEST(LensTable, EntryCheckByteIsTheXorOfBytes0To19) {
    Entry e;
    Bytes b(22);
    // The XOR of 1 to n is n itself when n is a multiple of 4, hence 20 = 0x14 for the first 20
    // bytes. Taking in the check byte as well would give 0x14 ^ 0x15 = 0x01.
    for (int i = 0; i < 22; ++i) b[i] = static_cast<uint8_t>(i + 1);  // crc 0x15, reserved 0x16
    e = records::As<Entry>(b);
    EXPECT_EQ(sa_eeprom_lens_entry_crc(e), 0x14);  // 1 ^ 2 ^ ... ^ 20
    // Twenty 0xFF bytes XOR to 0: an empty slot's 0xFF check byte never matches.
    EXPECT_EQ(sa_eeprom_lens_entry_crc(empty_slot()), 0x00);
}

// One table and the answer of the check: 0 for nothing to report, 1 for a repair, an upgrade or an
// entry that is still unusable, 2 for a table that is rejected. A 1 without a repair is possible,
// as for an empty slot inside the count.
struct CheckCase {
    const char* name;
    std::function<void(Table&)> make;    // the table as read
    int expected;
    std::function<void(Table&)> repair;  // what the check must change; nothing when empty
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class LensCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LensCheck, ResultAndBytesAfterwards) {
    const CheckCase& c = GetParam();
    LogCapture log;
    c.make(sa_eeprom_lens_info_all);
    // The expected table is the damaged one plus the listed repair, so a change anywhere else in
    // the table fails the test.
    Table want = sa_eeprom_lens_info_all;
    if (c.repair) c.repair(want);

    EXPECT_EQ(sa_eeprom_lens_info_check(), c.expected);
    const Bytes got = BytesOf(sa_eeprom_lens_info_all);
    const Bytes expected = BytesOf(want);
    // Stops at the first difference rather than printing all 666 bytes. The entry number comes
    // from the offset: 50 gives (50 - 6) / 22 = 2, and -1 stands for the header.
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == expected[i]) continue;
        ADD_FAILURE() << "first differing byte at table offset " << i << " (entry "
                      << (i < 6 ? -1 : int((i - 6) / 22)) << "): got " << int{got[i]} << ", want "
                      << int{expected[i]};
        break;
    }
    const auto lines = log.full();
    if (c.expected == 2) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "***ERR*** sa_eeprom_lens_info_check Check NG -- " +
                                sa_eeprom_sys_cfg_text().ToStdString());
    } else {
        EXPECT_TRUE(lines.empty()) << "repairs are silent";
    }
}

// The count decides how far the check looks. With bit 7 set it covers all thirty entries whatever
// the low bits say, and plain counts above 30, such as 31 or 127, stop at entry 29. Damage behind
// the count is not reported. A focus range is kept from 500 upwards, so 499 is the highest one
// that is invalidated.
const CheckCase kCheckCases[] = {
    {"CountZeroWhateverTheEntriesHold",
     [](Table& t) { t = full_table(0); t.lens[0] = empty_slot(); t.lens[1].crc ^= 1; }, 0, {}},
    {"ThreeValidLenses", [](Table& t) { t = full_table(3); }, 0, {}},
    {"AllThirtyValidByBit7", [](Table& t) { t = full_table(0x80); }, 0, {}},
    {"WrongCheckByteWipesTheEntry", [](Table& t) { t = full_table(3); t.lens[1].crc ^= 0x01; }, 1,
     [](Table& t) { t.lens[1] = empty_slot(); }},
    {"WrongDataByteWipesTheEntry", [](Table& t) { t = full_table(3); t.lens[2].focal[1] = 71; }, 1,
     [](Table& t) { t.lens[2] = empty_slot(); }},
    {"ReservedByteIsNotCovered", [](Table& t) { t = full_table(3); t.lens[1].reserved = 0x00; }, 0, {}},
    {"EmptySlotInsideTheCount", [](Table& t) { t = full_table(3); t.lens[1] = empty_slot(); }, 1, {}},
    {"DamageBehindTheCountIsLeftAlone",
     [](Table& t) { t = full_table(3); t.lens[3].crc ^= 0xFF; t.lens[29] = empty_slot(); }, 0, {}},
    {"FocusRange500IsKept", [](Table& t) { t = full_table(1); with_focus_range(t.lens[0], 500); }, 0, {}},
    {"FocusRange32767IsKept", [](Table& t) { t = full_table(1); with_focus_range(t.lens[0], 32767); }, 0,
     {}},
    {"FocusRange499IsInvalidated", [](Table& t) { t = full_table(2); with_focus_range(t.lens[1], 499); },
     1, [](Table& t) { focus_invalidated(t.lens[1]); }},
    {"FocusRange0IsInvalidated", [](Table& t) { t = full_table(2); with_focus_range(t.lens[0], 0); }, 1,
     [](Table& t) { focus_invalidated(t.lens[0]); }},
    {"FocusRangeMinus1IsInvalidated", [](Table& t) { t = full_table(2); with_focus_range(t.lens[0], -1); },
     1, [](Table& t) { focus_invalidated(t.lens[0]); }},
    {"FocusRangeIsSigned", [](Table& t) { t = full_table(2); with_focus_range(t.lens[1], -32768); }, 1,
     [](Table& t) { focus_invalidated(t.lens[1]); }},
    {"AlreadyInvalidatedFocusReportsAgain", [](Table& t) { t = full_table(2); focus_invalidated(t.lens[0]); },
     1, {}},
    {"Count0x80ExaminesEntry29", [](Table& t) { t = full_table(0x80); t.lens[29].crc ^= 0x10; }, 1,
     [](Table& t) { t.lens[29] = empty_slot(); }},
    {"Count0x9FExaminesAllThirty", [](Table& t) { t = full_table(0x9F); with_focus_range(t.lens[29], 7); },
     1, [](Table& t) { focus_invalidated(t.lens[29]); }},
    {"Count31IsCutAtEntry29", [](Table& t) { t = full_table(31); t.lens[29].crc ^= 0x10; }, 1,
     [](Table& t) { t.lens[29] = empty_slot(); }},
    {"Count127KeepsThirtyValidLenses", [](Table& t) { t = full_table(127); }, 0, {}},
    {"WrongSign", [](Table& t) { t = full_table(3); t.sign = 0x2345; }, 2, {}},
    {"WrongSignIsTestedBeforeTheLayout", [](Table& t) { t = full_table(3); t.ver = 2; t.sign = 0; }, 2, {}},
    {"ErasedFF", [](Table& t) { std::memset(&t, 0xFF, sizeof t); }, 2, {}},
    {"ErasedZero", [](Table& t) { std::memset(&t, 0x00, sizeof t); }, 2, {}},
    {"Layout2Count0x85KeepsTenEntriesUnexamined",
     [](Table& t) { t = full_table(0x85); t.ver = 2; t.lens[4].crc ^= 1; }, 1,
     [](Table& t) {
         // An older layout keeps its first ten slots and has the other twenty cleared. The count
         // 0x85 has bit 7 set and becomes 10. Entry 4 keeps its wrong check byte, because an
         // upgrade does not examine the entries.
         t.ver = 3;
         t.count = 10;
         for (int i = 10; i < 30; ++i) t.lens[i] = empty_slot();
     }},
    {"Layout0KeepsAPlainCount", [](Table& t) { t = full_table(4); t.ver = 0; }, 1,
     [](Table& t) {
         // The count has no bit 7, so it stays 4. Slots 4 to 9 keep their bytes although they lie
         // behind the count, and clearing starts at slot 10 as before.
         t.ver = 3;
         for (int i = 10; i < 30; ++i) t.lens[i] = empty_slot();
     }},
    {"Layout7IsReplacedByAnEmptyTable", [](Table& t) { t = full_table(5); t.ver = 7; }, 1,
     [](Table& t) {
         // A layout above 3 is not converted: all entries are dropped. The fill also covers the
         // header, so version, sign and count are set after it, and the reserved byte stays 0xFF.
         std::memset(&t, 0xFF, sizeof t);
         t.ver = 3;
         t.sign = SA_EEPROM_LENS_INFO_SIGN;
         t.count = 0;
     }},
    {"Layout0xFFFFIsNewer", [](Table& t) { t = full_table(5); t.ver = 0xFFFF; }, 1,
     [](Table& t) {
         // The version is compared as unsigned. Taken as signed, 0xFFFF would be -1 and would go
         // down the path for older layouts, which keeps ten entries.
         std::memset(&t, 0xFF, sizeof t);
         t.ver = 3;
         t.sign = SA_EEPROM_LENS_INFO_SIGN;
         t.count = 0;
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, LensCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LensTable, VersionCheckAnswersMinus1OnlyForAChangedLayout) {
    // 0x0300 is the current version 3 with its bytes swapped, and it must count as changed too.
    const struct {
        uint16_t ver;
        int expected;
    } cases[] = {{0, -1}, {1, -1}, {2, -1}, {3, 0}, {4, -1}, {0x0300, -1}};
    for (const auto& c : cases) {
        sa_eeprom_lens_info_all = full_table(2);
        sa_eeprom_lens_info_all.ver = c.ver;
        EXPECT_EQ(sa_eeprom_lens_info_ver_check(), c.expected) << c.ver;
        // Whatever the answer, the table ends up with the current version and a valid sign, so the
        // layout step is not repeated by a following check.
        EXPECT_EQ(sa_eeprom_lens_info_all.ver, 3) << c.ver;
        EXPECT_EQ(sa_eeprom_lens_info_all.sign, SA_EEPROM_LENS_INFO_SIGN) << c.ver;
    }
}

TEST(LensTable, AfterAnUpgradeTheNextCheckExaminesTheKeptEntries) {
    sa_eeprom_lens_info_all = full_table(0x85);
    sa_eeprom_lens_info_all.ver = 1;
    sa_eeprom_lens_info_all.lens[4].crc ^= 1;
    // This first call only upgrades the layout, and the damaged entry 4 is still in place after
    // it.
    ASSERT_EQ(sa_eeprom_lens_info_check(), 1);
    // Now the layout is current, so the ten kept entries are examined: entry 4 is wiped, while
    // entry 9, the last one kept, is valid and stays.
    EXPECT_EQ(sa_eeprom_lens_info_check(), 1);
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all.lens[4]), BytesOf(empty_slot()));
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all.lens[9]), BytesOf(lens(9)));
    EXPECT_EQ(sa_eeprom_lens_info_check(), 1) << "an empty slot inside the count keeps failing";
}

TEST(LensTable, InvalidatedFocusDataPassesItsCheckByteNextTime) {
    sa_eeprom_lens_info_all = full_table(1);
    // 100 is below the limit, but the check byte is right, so the first check invalidates the
    // focus data instead of wiping the entry.
    with_focus_range(sa_eeprom_lens_info_all.lens[0], 100);
    ASSERT_EQ(sa_eeprom_lens_info_check(), 1);
    const Entry after_first = sa_eeprom_lens_info_all.lens[0];
    // Still 1, since the invalidated range of -1 fails the limit again, although no byte changes
    // any more.
    EXPECT_EQ(sa_eeprom_lens_info_check(), 1);
    // The second pass found the check byte valid, so it kept the lens's identity.
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all.lens[0]), BytesOf(after_first));
    // A wiped slot would hold 0xFF here.
    EXPECT_EQ(sa_eeprom_lens_info_all.lens[0].vendor_code[0], 0x10);
}

}  // namespace

namespace {

// Without a device the write fails at once and quietly; the copy is
// re-initialised all the same.
TEST(LensTableInit, LeavesAnEmptyCurrentTableThatPassesTheCheck) {
    // Starting from thirty stored lenses makes any entry that init leaves behind visible.
    sa_eeprom_lens_info_all = full_table(0x80);
    EXPECT_LT(sa_eeprom_lens_info_init(nullptr), 0);
    // Everything is 0xFF except the version 3, low byte first, the sign bytes 23 45 and the count
    // 0. Byte 5, the reserved one, keeps its 0xFF.
    Bytes want(666, 0xFF);
    want[0] = 0x03;
    want[1] = 0x00;
    want[2] = 0x23;
    want[3] = 0x45;
    want[4] = 0x00;
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all), want);
    // With a count of 0 no entry is examined, so the empty slots are not reported.
    EXPECT_EQ(sa_eeprom_lens_info_check(), 0);
}

TEST(LensTableRead, AFailedTransferLeavesTheCopyAsItWas) {
    // A filled table, so that a failed read which clears or partly overwrites the copy cannot go
    // unnoticed.
    sa_eeprom_lens_info_all = full_table(7);
    const Bytes before = BytesOf(sa_eeprom_lens_info_all);
    EXPECT_LT(sa_eeprom_lens_info_read(nullptr), 0);
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all), before);
}

}  // namespace
