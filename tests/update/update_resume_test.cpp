// What makes an interrupted update safe to resume: the record an unfinished
// update leaves is recognised by the search and completed by the next
// update, an image that cannot fit is refused before anything is written,
// and a stop request never tears a record write. (Closing the window during
// an update asks first: update_window_test.cpp.)
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "common/recording_reporter.h"
#include "common/when_seen.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;
using jobs::Status;

constexpr uint32_t kStaleBootChksum = 0x0A0B0C0D;  // what UserSysCfg records

// --- records left by an update that did not finish ---------------------------

struct ResumeCase {
    std::string name;
    uint16_t boot_ver;
    uint8_t flags;
    uint8_t fw_state;
    uint32_t release;
    bool answer = false;  // to the downgrade question
    // The search: the status, the hint once it has ended, and whether the
    // downgrade question was asked (with the unfinished-update hint given
    // before it when the record shows one).
    Status status;
    Hint::Kind hint;
    bool offered;
    bool asked = false;
    // The update that follows (when offered).
    std::vector<std::string> ops = {};
    uint32_t boot_chksum = 0;
};

TEST(UpdateResume, AnUnfinishedUpdateIsOfferedAndCompleted) {
    const ResumeCase cases[] = {
        // Stopped after the reboot installed the updater and before the
        // record that follows it: the request and the old checksum remain.
        {.name = "install request left, bootloader renewed",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0x03,
         .fw_state = 4,
         .release = SA_TOOL_RELEASE_VER,
         .status = Status::Identified,
         .hint = Hint::Kind::Unfinished,
         .offered = true,
         .ops = kAppPathOps,
         .boot_chksum = boot_AesImage_chksum},
        // Stopped before the reboot was taken: the whole update once more.
        {.name = "install request left, bootloader old",
         .boot_ver = 0x0204,
         .flags = 0x03,
         .fw_state = 4,
         .release = SA_TOOL_RELEASE_VER,
         .status = Status::Identified,
         .hint = Hint::Kind::Unfinished,
         .offered = true,
         .ops = kBootloaderThenAppOps,
         .boot_chksum = boot_AesImage_chksum},
        // Stopped between the bootloader step and the end of the application.
        {.name = "application still to come",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0,
         .fw_state = 2,
         .release = SA_TOOL_RELEASE_VER,
         .status = Status::Identified,
         .hint = Hint::Kind::Unfinished,
         .offered = true,
         .ops = kAppPathOps,
         .boot_chksum = kStaleBootChksum},
        // A finished record keeps the texts the user knows.
        {.name = "finished",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0,
         .fw_state = 4,
         .release = SA_TOOL_RELEASE_VER,
         .status = Status::SameRelease,
         .hint = Hint::Kind::Empty,
         .offered = true,
         .ops = kAppPathOps,
         .boot_chksum = kStaleBootChksum},
        // Left by a newer tool: the downgrade question still comes first,
        // but the adapter is not said to be newest.
        {.name = "unfinished, newer release, No",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0x03,
         .fw_state = 2,
         .release = kNewerRelease,
         .status = Status::Identified,
         .hint = Hint::Kind::UnfinishedDeclined,
         .offered = false,
         .asked = true},
        {.name = "unfinished, newer release, Yes",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0,
         .fw_state = 2,
         .release = kNewerRelease,
         .answer = true,
         .status = Status::Identified,
         .hint = Hint::Kind::Unfinished,
         .offered = true,
         .asked = true,
         .ops = kAppPathOps,
         .boot_chksum = kStaleBootChksum},
        // A downgrade from V2.6 stopped before its reboot: the record asks
        // for the updater and names this release. The bootloader is still
        // V2.6, so the updater goes in again.
        {.name = "install request left, downgrade from V2.6",
         .boot_ver = 0x0206,
         .flags = 0x03,
         .fw_state = 2,
         .release = SA_TOOL_RELEASE_VER,
         .status = Status::Identified,
         .hint = Hint::Kind::Unfinished,
         .offered = true,
         .ops = kBootloaderThenAppOps,
         .boot_chksum = boot_AesImage_chksum},
        // The same downgrade stopped before its install request: the record
        // keeps the adapter's newer release, so the question comes again.
        {.name = "downgrade from V2.6 stopped before the install request",
         .boot_ver = 0x0206,
         .flags = 0,
         .fw_state = 2,
         .release = kNewerRelease,
         .answer = true,
         .status = Status::Identified,
         .hint = Hint::Kind::Unfinished,
         .offered = true,
         .asked = true,
         .ops = kBootloaderThenAppOps,
         .boot_chksum = boot_AesImage_chksum},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        sa_eeprom_sys_cfg_t rec = UserSysCfg(c.release);
        rec.flags = c.flags;
        rec.fw_state = c.fw_state;
        records::Resum(rec);
        const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(c.boot_ver, before);
        emu::AdapterModel& model = adapter->model();

        RecordingReporter r(c.answer);
        Hint hint_asked;
        r.on_call = [&](const recording::Call& call) {
            if (call.what == RecordingReporter::What::AskDowngrade) hint_asked = r.LastHint();
        };
        recording::Search(r);
        EXPECT_EQ(r.LastStatus(), c.status);
        EXPECT_EQ(r.LastHint().kind, c.hint);
        EXPECT_EQ(r.UpdateOffered(), c.offered);
        ASSERT_EQ(r.Count(RecordingReporter::What::AskDowngrade), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(hint_asked.kind, Hint::Kind::Unfinished);
        }
        r.on_call = nullptr;
        if (!c.offered) continue;

        model.clear_transcript();
        r.Forget();
        EXPECT_EQ(recording::Update(r), 0);
        EXPECT_TRUE(r.Done()) << r.StatusText();
        // The search's hint is gone while the update runs; each step is
        // named as it begins, the restart with its warning.
        std::vector<std::string> hints{"hint Empty", "step Backup"};
        if (c.ops == kBootloaderThenAppOps) hints.insert(hints.end(), {"step Updater", "step Restart"});
        hints.insert(hints.end(), {"step Application", "step Records", "hint Finished"});
        EXPECT_EQ(r.HintLine(), hints);
        ExpectOperations(model.transcript(), c.ops);
        const Bytes record = model.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize);
        EXPECT_EQ(record[32] & 0x03, 0) << "the install request outlived the update";
        EXPECT_EQ(record[33], 4);
        EXPECT_EQ(U32(record, 36), c.boot_chksum);
        EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
        ExpectUserDataKept(model, before);
        EXPECT_TRUE(model.refusals().empty());

        // And the next search finds it finished.
        RecordingReporter again(false);
        recording::Search(again);
        EXPECT_EQ(again.LastStatus(), Status::SameRelease);
        EXPECT_EQ(again.LastHint().kind, Hint::Kind::Empty);
    }
}

// --- images that do not fit ----------------------------------------------------

TEST(UpdateResume, AnImageThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
    struct FitCase {
        std::string name;
        uint16_t boot_ver;
        uint16_t sector_num;
        uint16_t sector_size;
        std::string report;
    };
    const FitCase cases[] = {
        // Room for the updater (4 sectors) but not the application (25).
        {"updater fits, application does not", 0x0204, 24, 4096, "FW Binary is bigger than Flash ROM space"},
        {"application does not fit", 0x0205, 24, 4096, "FW Binary is bigger than Flash ROM space"},
        {"updater does not fit", 0x0204, 3, 4096, "FW Binary is bigger than Flash ROM space"},
        {"sector size", 0x0204, 25, 512, "sa_cfg.fwSectorSize 512, should be 4096"},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(c.boot_ver, before);
        emu::AdapterModel& model = adapter->model();
        model.set_fw_sector_num(c.sector_num);
        model.set_fw_sector_size(c.sector_size);

        RecordingReporter r;
        recording::Search(r);
        ASSERT_TRUE(r.UpdateOffered());
        model.clear_transcript();
        LogCapture log;
        jobs::Updated updated;
        EXPECT_EQ(recording::Update(r, updated), -1);

        EXPECT_TRUE(r.Failed()) << r.StatusText();
        EXPECT_EQ(updated.outcome, jobs::UpdateOutcome::Failed);
        EXPECT_FALSE(updated.wrote);
        EXPECT_TRUE(Operations(model.transcript()).empty()) << model.transcript_text();
        EXPECT_EQ(model.reboots(), 0);
        EXPECT_EQ(model.eeprom(), before.bytes);
        EXPECT_EQ(log.full_matching(c.report).size(), 1u);
    }
}

// --- a stop request during a record write --------------------------------------

TEST(UpdateResume, AStopDuringTheLensTableWriteLetsTheTableComplete) {
    // The damaged entry lies in a late block of the table: a write cut off
    // after its first blocks would leave it as it was.
    constexpr int kDamaged = 25;
    static_assert(6 + kDamaged * 22 > 8 * 64);
    sa_eeprom_lens_info_tbl_t damaged = LensTable(kDamaged + 1);
    damaged.lens[kDamaged].crc ^= 0x5A;
    sa_eeprom_lens_info_tbl_t repaired = damaged;
    repaired.lens[kDamaged] = records::EmptySlot();

    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(damaged), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(SA_BUNDLE_BOOT_VER, before);
    emu::AdapterModel& model = adapter->model();
    RecordingReporter r;
    recording::Search(r);
    model.clear_transcript();
    // At USB pace the table's 11 blocks take 11 ms, far longer than the
    // stop request takes to arrive.
    model.set_latency(emu::Latency::UsbFullSpeed);
    constexpr size_t kAppReports = 2944;
    jobs::Updated updated;
    {
        // After the mark, the application, its record and two blocks of the
        // table; the table's write is two commands, the second from entry 23.
        WhenSeen stop(model, Kind::Write, 1 + kAppReports + 1 + 2, [] { thread_stop = true; });
        EXPECT_EQ(recording::Update(r, updated), -1);
        ASSERT_TRUE(stop.fired());
    }
    EXPECT_TRUE(r.Failed()) << r.StatusText();
    EXPECT_EQ(updated.outcome, jobs::UpdateOutcome::Stopped);
    EXPECT_EQ(model.eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(repaired));
    // The table's read-back goes out too (the job must know what the
    // adapter holds); the stop is honoured at the next exchange after it:
    // the expert record does not follow.
    EXPECT_EQ(Operations(model.transcript()),
              Concat(kBackupOps, {kMarkOp, "record read", "application image", "record flags=0 fw_state=4",
                                  "record read", "lens read", "lens write", "lens read"}));
    thread_stop = false;
}

}  // namespace
