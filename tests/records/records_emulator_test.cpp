// The three records read from and written to an emulated adapter: what
// arrives in the copies, what lands in the EEPROM, and that every write
// stays inside its own record (the speed table above all).
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "adapter/expert_record.h"
#include "adapter/globals.h"
#include "adapter/lens_table.h"
#include "adapter/record_write.h"
#include "adapter/sys_cfg_record.h"
#include "emulator/emulated_adapter.h"
#include "firmware/release.h"
#include "tests/common/log_capture.h"
#include "tests/records/record_test_util.h"

using records::Bytes;
using records::BytesOf;

namespace {

class RecordsOnAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        thread_stop = false;
        adapter = std::make_unique<emu::EmulatedAdapter>();
        // Every byte distinct from an erased cell, so a stray write shows.
        std::mt19937 gen(4032);
        Bytes content(emu::kEepromSize);
        for (auto& b : content) b = static_cast<uint8_t>(gen() % 0xFE);
        model().set_eeprom(0, content);
        dev = hid_open_path(adapter->hidraw_path().c_str());
        ASSERT_NE(dev, nullptr);
    }
    void TearDown() override {
        if (dev) hid_close(dev);
        for (const auto& r : model().refusals()) ADD_FAILURE() << "adapter refused a report: " << r.reason;
    }

    emu::AdapterModel& model() { return adapter->model(); }

    template <typename Record>
    void place(unsigned addr, const Record& rec) { model().set_eeprom(addr, BytesOf(rec)); }

    // The EEPROM must equal `before` except for [addr, addr + len), which must hold `written`.
    void expect_only(const Bytes& before, unsigned addr, const Bytes& written) {
        const Bytes now = model().eeprom();
        ASSERT_EQ(now.size(), before.size());
        EXPECT_EQ(Bytes(now.begin() + addr, now.begin() + addr + written.size()), written);
        EXPECT_EQ(Bytes(now.begin() + eeprom::kSpeedTableAddr,
                        now.begin() + eeprom::kSpeedTableAddr + eeprom::kSpeedTableSize),
                  Bytes(before.begin() + eeprom::kSpeedTableAddr,
                        before.begin() + eeprom::kSpeedTableAddr + eeprom::kSpeedTableSize))
            << "the speed table is never touched";
        for (size_t i = 0; i < now.size(); ++i) {
            if (i >= addr && i < addr + written.size()) continue;
            if (now[i] != before[i]) {
                ADD_FAILURE() << "EEPROM byte " << i << " outside the record changed";
                break;
            }
        }
    }

    std::unique_ptr<emu::EmulatedAdapter> adapter;
    hid_device* dev = nullptr;
};

// A record as an adapter would hold it; leaves the global copy alone.
sa_eeprom_sys_cfg_t stored_sys_cfg() {
    return records::SysCfg({.app_ver = 0x0306,
                            .release = 0x30112,
                            .serial = "RQ2024000815",
                            .app_chksum = 0xA1B2C3D4,
                            .fw_state = 4,
                            .app_sectors = 23,
                            .boot_chksum = 0x0BADF00D});
}

TEST_F(RecordsOnAdapter, SysCfgReadBringsTheStoredRecordAndWritesNothing) {
    place(eeprom::kSysCfgAddr, stored_sys_cfg());
    const Bytes before = model().eeprom();
    std::memset(&sa_eeprom_sys_cfg, 0, sizeof sa_eeprom_sys_cfg);

    ASSERT_EQ(sa_eeprom_sys_cfg_read(dev), 0);
    EXPECT_EQ(BytesOf(sa_eeprom_sys_cfg), BytesOf(stored_sys_cfg()));
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), 0);
    EXPECT_EQ(sa_eeprom_serial_text(sa_eeprom_sys_cfg).ToStdString(), "RQ2024000815");
    EXPECT_EQ(model().eeprom(), before);
}

TEST_F(RecordsOnAdapter, SysCfgLayoutOneIsUpgradedInMemoryOnly) {
    LogCapture log;
    sa_eeprom_sys_cfg_t v1 = stored_sys_cfg();
    v1.ver = 1;
    v1.length = 30;
    v1.crc = 0x0001;  // the old layout's sum is not tested
    place(eeprom::kSysCfgAddr, v1);
    const Bytes before = model().eeprom();

    ASSERT_EQ(sa_eeprom_sys_cfg_read(dev), 0);
    EXPECT_EQ(sa_eeprom_sys_cfg.ver, 3);
    EXPECT_EQ(sa_eeprom_sys_cfg.length, 59);
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), 0);
    EXPECT_EQ(log.full().size(), 1u);
    EXPECT_EQ(log.full().at(0).rfind("sa_eeprom_sys_cfg,Read V1 -- sign=f423,crc=0x0001,30,1,", 0), 0u);
    EXPECT_EQ(model().eeprom(), before) << "the upgrade is not written back";
}

TEST_F(RecordsOnAdapter, SysCfgWriteStoresTheCopyAndNothingElse) {
    const Bytes before = model().eeprom();
    sa_eeprom_sys_cfg_init(nullptr, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
    sa_eeprom_sys_cfg.flags = 0x03;
    sa_eeprom_sys_cfg.fw_state = 2;
    sa_eeprom_sys_cfg.boot_chksum = 0x12345678;

    ASSERT_EQ(sa_eeprom_sys_cfg_write(dev), 0);
    expect_only(before, eeprom::kSysCfgAddr, BytesOf(sa_eeprom_sys_cfg));
    std::memset(&sa_eeprom_sys_cfg, 0, sizeof sa_eeprom_sys_cfg);
    ASSERT_EQ(sa_eeprom_sys_cfg_read(dev), 0);
    EXPECT_EQ(sa_eeprom_sys_cfg_check(), 0);
    EXPECT_EQ(sa_eeprom_sys_cfg.boot_chksum, 0x12345678u);
}

TEST_F(RecordsOnAdapter, SysCfgWriteWithLength40StoresASumOverOffsets5To44) {
    const Bytes before = model().eeprom();
    sa_eeprom_sys_cfg = stored_sys_cfg();
    sa_eeprom_sys_cfg.length = 40;
    sa_eeprom_sys_cfg.reserved2[20] = 0x99;  // offset 60
    ASSERT_EQ(sa_eeprom_sys_cfg_write(dev), 0);

    const Bytes stored = model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize);
    EXPECT_EQ(le::get_u16(&stored[2]), rec_test::plain_sum(stored, 5, 44));
    EXPECT_NE(le::get_u16(&stored[2]), rec_test::plain_sum(stored, 5, 63));
    expect_only(before, eeprom::kSysCfgAddr, BytesOf(sa_eeprom_sys_cfg));
}

TEST_F(RecordsOnAdapter, SysCfgWriteFailureIsReported) {
    LogCapture log;
    const Bytes before = model().eeprom();
    sa_eeprom_sys_cfg = stored_sys_cfg();
    emu::Faults f;
    f.write_fail = 1000;
    model().set_faults(f);
    EXPECT_LT(sa_eeprom_sys_cfg_write(dev), 0);
    model().set_faults({});
    const auto lines = log.full();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("sa_eeprom_sys_cfg Write -- ", 0), 0u);
    EXPECT_EQ(lines.back(), "***ERR*** sa_eeprom -- sa_eeprom_sys_cfg_write() NG");
    EXPECT_EQ(model().eeprom(), before);
    model().clear_refusals();
}

// An adapter is the one the tool holds only while it carries the record
// exactly as last read or written: one field off, and it is another adapter.
// The check itself only reads.
TEST_F(RecordsOnAdapter, SysCfgSameAdapterOnlyWhenTheRecordIsAsLastWritten) {
    struct Case {
        const char* name;
        void (*change)(sa_eeprom_sys_cfg_t&);  // to the adapter's record after the write
        int expected;
    };
    const Case cases[] = {
        {"as written", [](sa_eeprom_sys_cfg_t&) {}, 1},
        {"another serial", [](sa_eeprom_sys_cfg_t& r) { r.serial[11] ^= 1; }, 0},
        {"install request not set", [](sa_eeprom_sys_cfg_t& r) { r.flags = 0; }, 0},
        {"another release", [](sa_eeprom_sys_cfg_t& r) { r.release_ver -= 1; }, 0},
        {"another fw_state", [](sa_eeprom_sys_cfg_t& r) { r.fw_state = 4; }, 0},
        {"another application checksum", [](sa_eeprom_sys_cfg_t& r) { r.app_chksum += 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sa_eeprom_sys_cfg = stored_sys_cfg();
        sa_eeprom_sys_cfg.flags = 0x03;
        sa_eeprom_sys_cfg.fw_state = 2;
        ASSERT_EQ(sa_eeprom_sys_cfg_write(dev), 0);
        // The job clears the request in memory after the write: the check
        // still compares with what went out.
        sa_eeprom_sys_cfg.flags = 0;
        sa_eeprom_sys_cfg_t on_adapter;
        const Bytes stored = model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize);
        std::memcpy(&on_adapter, stored.data(), sizeof on_adapter);
        c.change(on_adapter);
        place(eeprom::kSysCfgAddr, on_adapter);
        const Bytes before = model().eeprom();
        model().clear_transcript();

        EXPECT_EQ(sa_eeprom_sys_cfg_same_adapter(dev), c.expected);
        EXPECT_EQ(model().eeprom(), before);
        EXPECT_EQ(model().transcript_count(emu::TranscriptEntry::Kind::Write), 0u);
    }
}

TEST_F(RecordsOnAdapter, SysCfgSameAdapterNeedsAKnownRecordAndAnAnswer) {
    place(eeprom::kSysCfgAddr, stored_sys_cfg());
    ASSERT_EQ(sa_eeprom_sys_cfg_read(dev), 0);
    EXPECT_EQ(sa_eeprom_sys_cfg_same_adapter(dev), 1) << "the record as read counts too";

    // A write that failed may or may not have reached the adapter: nothing
    // vouches for it any more.
    model().set_faults({.write_fail = 1000});
    EXPECT_LT(sa_eeprom_sys_cfg_write(dev), 0);
    model().set_faults({});
    model().clear_refusals();
    EXPECT_EQ(sa_eeprom_sys_cfg_same_adapter(dev), 0);

    ASSERT_EQ(sa_eeprom_sys_cfg_read(dev), 0);
    model().set_faults({.get_fail = 1000});
    EXPECT_LT(sa_eeprom_sys_cfg_same_adapter(dev), 0);
    model().set_faults({});
    model().clear_refusals();
}

sa_eeprom_lens_info_tbl_t stored_lens_table() { return records::LensTable(3); }

TEST_F(RecordsOnAdapter, LensTableRoundTripStaysInsideTheTable) {
    place(eeprom::kLensInfoAddr, stored_lens_table());
    const Bytes before = model().eeprom();

    ASSERT_EQ(sa_eeprom_lens_info_read(dev), 0);
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all), BytesOf(stored_lens_table()));
    EXPECT_EQ(sa_eeprom_lens_info_check(), 0);

    records::SetFocusRange(sa_eeprom_lens_info_all.lens[1], 120);  // implausible: invalidated
    ASSERT_EQ(sa_eeprom_lens_info_check(), 1);
    ASSERT_EQ(sa_eeprom_lens_info_write(dev), 0);
    expect_only(before, eeprom::kLensInfoAddr, BytesOf(sa_eeprom_lens_info_all));
    EXPECT_EQ(model().eeprom(eeprom::kLensInfoAddr + 6 + 22 + 14, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(RecordsOnAdapter, LensTableInitWritesAnEmptyTableOnly) {
    const Bytes before = model().eeprom();
    ASSERT_EQ(sa_eeprom_lens_info_init(dev), 0);
    Bytes empty(eeprom::kLensInfoSize, 0xFF);
    empty[0] = 3;
    empty[1] = 0;
    empty[2] = 0x23;
    empty[3] = 0x45;
    empty[4] = 0;
    expect_only(before, eeprom::kLensInfoAddr, empty);
    ASSERT_EQ(sa_eeprom_lens_info_read(dev), 0);
    EXPECT_EQ(sa_eeprom_lens_info_check(), 0);
}

TEST_F(RecordsOnAdapter, LensTableReadCutShortLeavesTheCopyAsItWas) {
    place(eeprom::kLensInfoAddr, stored_lens_table());
    sa_eeprom_lens_info_tbl_t old;
    std::memset(&old, 0x5C, sizeof old);
    sa_eeprom_lens_info_all = old;
    emu::Faults f;
    f.remove_after_reports = 6;  // the command and five of the eleven blocks
    model().set_faults(f);

    EXPECT_LT(sa_eeprom_lens_info_read(dev), 0);
    EXPECT_EQ(BytesOf(sa_eeprom_lens_info_all), BytesOf(old));
    hid_close(dev);
    dev = nullptr;
}

// A cut between any two reports of a table write: the adapter keeps the
// reports it took. The check rewrites each entry's focus words with its check
// byte, and entries 25 and 28 have those bytes on both sides of a 64-byte
// block boundary; no entry that passed its check byte may fail it after the
// cut, or the next update would wipe the lens. The same on an adapter that
// stores a short block's 0xFF filler, and on one that also needs time to
// commit a write and ignores a command meanwhile; and no filler may land in
// the table even when nothing is cut.
TEST_F(RecordsOnAdapter, LensTableWriteCutBetweenAnyTwoReportsTearsNoEntry) {
    sa_eeprom_lens_info_tbl_t stored = records::LensTable(SA_EEPROM_LENS_INFO_ENTRIES);
    stored.count = SA_EEPROM_LENS_INFO_COUNT_ALL;
    // Implausible focus data: every entry is rewritten.
    for (int i = 0; i < int{SA_EEPROM_LENS_INFO_ENTRIES}; ++i)
        records::SetFocusRange(stored.lens[i], static_cast<int16_t>(100 + i));
    sa_eeprom_lens_info_all = stored;
    ASSERT_EQ(sa_eeprom_lens_info_check(), 1);
    const sa_eeprom_lens_info_tbl_t repaired = sa_eeprom_lens_info_all;
    hid_close(dev);
    dev = nullptr;

    struct Kind {
        const char* name;
        emu::Quirks quirks;
    };
    const Kind kinds[] = {
        {"filler not stored", {}},
        {"filler stored", {.stores_filler = true}},
        {"filler stored, 20 ms to commit", {.stores_filler = true, .commit_time = std::chrono::milliseconds(20)}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The whole write, to count its reports; behind the table lie bytes
        // that filler would overwrite.
        const Bytes behind(64, 0x3C);
        const auto fresh_adapter = [&](int cut) {
            auto a = std::make_unique<emu::EmulatedAdapter>();
            a->model().set_quirks(kind.quirks);
            a->model().set_eeprom(eeprom::kLensInfoAddr, BytesOf(stored));
            a->model().set_eeprom(eeprom::kLensInfoAddr + eeprom::kLensInfoSize, behind);
            emu::Faults f;
            f.remove_after_reports = cut;
            a->model().set_faults(f);
            return a;
        };
        size_t reports = 0;
        {
            auto a = fresh_adapter(-1);
            hid_device* d = hid_open_path(a->hidraw_path().c_str());
            ASSERT_NE(d, nullptr);
            sa_eeprom_lens_info_all = repaired;
            ASSERT_EQ(sa_eeprom_lens_info_write(d), 0);
            hid_close(d);
            EXPECT_EQ(a->model().eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(repaired));
            const Bytes after = a->model().eeprom(eeprom::kLensInfoAddr + eeprom::kLensInfoSize, 64);
            // The last command, [506, 666), ends with a block carrying bytes
            // 634 to 665: its filler covers 666 to 697.
            constexpr size_t kFiller = 32;
            Bytes expected = behind;
            if (kind.quirks.stores_filler) std::fill_n(expected.begin(), kFiller, 0xFF);
            EXPECT_EQ(after, expected);
            reports = a->model().transcript_count(emu::TranscriptEntry::Kind::FeatureSet) +
                      a->model().transcript_count(emu::TranscriptEntry::Kind::Write);
            EXPECT_EQ(a->model().transcript_count(emu::TranscriptEntry::Kind::Write), 11u);
            for (const auto& r : a->model().refusals()) ADD_FAILURE() << "adapter refused a report: " << r.reason;
        }
        for (size_t cut = 1; cut < reports; ++cut) {
            SCOPED_TRACE("cut before report " + std::to_string(cut + 1));
            auto a = fresh_adapter(static_cast<int>(cut));
            hid_device* d = hid_open_path(a->hidraw_path().c_str());
            ASSERT_NE(d, nullptr);
            sa_eeprom_lens_info_all = repaired;
            EXPECT_LT(sa_eeprom_lens_info_write(d), 0);
            hid_close(d);

            sa_eeprom_lens_info_tbl_t left;
            std::memcpy(&left, a->model().eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize).data(), sizeof left);
            for (size_t i = 0; i < SA_EEPROM_LENS_INFO_ENTRIES; ++i)
                EXPECT_EQ(sa_eeprom_lens_entry_crc(left.lens[i]), left.lens[i].crc) << "entry " << i << " torn";
            for (const auto& r : a->model().refusals()) ADD_FAILURE() << "adapter refused a report: " << r.reason;
        }
    }
}

// Each record written through the verified write comes back as written; one
// the adapter did not store is written once more, and a second difference
// fails the write.
TEST_F(RecordsOnAdapter, AVerifiedWriteIsReadBackAndRepeatedOnceWhenItDiffers) {
    sa_eeprom_expert_init();
    sa_eeprom_expert.booster = 0x08;
    int writes = 0;
    // Writes the record, then spoils what the adapter holds the first `spoil` times.
    const auto spoiling = [&](int spoil) {
        return [this, &writes, spoil](hid_device* d) {
            const int res = sa_eeprom_expert_write(d);
            if (++writes <= spoil) model().set_eeprom(eeprom::kExpertAddr, Bytes(eeprom::kExpertSize, 0x00));
            return res;
        };
    };
    struct Case {
        int spoil;
        int result;
        int writes;
    };
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 2}, Case{2, SA_EEPROM_READ_BACK_DIFFERS, 2}}) {
        SCOPED_TRACE("spoiled " + std::to_string(c.spoil) + " times");
        writes = 0;
        EXPECT_EQ(sa_eeprom_write_verified(dev, "expert settings record", spoiling(c.spoil), sa_eeprom_expert_verify),
                  c.result);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(sa_eeprom_expert_verify(dev), c.result == 0 ? 0 : 1);
    }
}

TEST_F(RecordsOnAdapter, ExpertRoundTripStaysInsideTheRecord) {
    sa_eeprom_expert_init();
    sa_eeprom_expert.ver = 0;  // an earlier layout as stored
    sa_eeprom_expert.booster = 0x08;
    sa_eeprom_expert.focus_delta = 5;
    place(eeprom::kExpertAddr, sa_eeprom_expert);
    const Bytes before = model().eeprom();
    std::memset(&sa_eeprom_expert, 0, sizeof sa_eeprom_expert);

    ASSERT_EQ(sa_eeprom_expert_read(dev), 0);
    ASSERT_EQ(sa_eeprom_expert_check(), 1);
    ASSERT_EQ(sa_eeprom_expert_write(dev), 0);
    expect_only(before, eeprom::kExpertAddr, rec_test::from_hex("58f1 0900 05 01 08 00 00 00"));

    std::memset(&sa_eeprom_expert, 0, sizeof sa_eeprom_expert);
    ASSERT_EQ(sa_eeprom_expert_read(dev), 0);
    EXPECT_EQ(sa_eeprom_expert_check(), 0);
}

TEST_F(RecordsOnAdapter, ExpertReinitialisedAndWrittenTwice) {
    const Bytes before = model().eeprom();  // random bytes: a foreign record
    ASSERT_EQ(sa_eeprom_expert_read(dev), 0);
    ASSERT_EQ(sa_eeprom_expert_check(), 2);
    sa_eeprom_expert_init();
    ASSERT_EQ(sa_eeprom_expert_write(dev), 0);
    ASSERT_EQ(sa_eeprom_expert_write(dev), 0);
    expect_only(before, eeprom::kExpertAddr, rec_test::from_hex("58f1 0100 05 01 00 00 00 00"));
}

}  // namespace
