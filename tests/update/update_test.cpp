// The update job as the user runs it: Search, then Update FW, against an
// emulated adapter that carries a user's data, reporting to a recording
// Reporter. Each path is checked on the progress (the steps planned and every
// number done), on the wire (the order of the operations and the job's pauses
// between them), in the adapter's EEPROM byte by byte, and by a second Search,
// which must find the adapter up to date.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_reporter.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;

// Fixed pauses every update takes, whatever the adapter's speed (ms): the
// image write's settling before the checksum, the job's own 100 ms pauses,
// the reboot's wait and the reopened adapter's settling.
constexpr int kImageSettle = 500;
constexpr int kPause = static_cast<int>(kJobPause.count());
constexpr int kRebootWait = 2000;
constexpr int kReopenSettle = 500;
// Bootloader step: pause, record, pause, reboot, reopen (the adapter is back
// before the first enumeration), record, pause.
constexpr int kBootloaderPauses = kImageSettle + kPause + kPause + kRebootWait + kReopenSettle + kPause;
// Application step with records that need nothing: pause, image, record, pause.
constexpr int kApplicationPauses = kPause + kImageSettle + kPause;
// The record that marks the update unfinished, before the first flash write.
constexpr int kMarkPause = kPause;

struct PathCase {
    std::string name;
    uint16_t boot_ver;
    uint32_t release;
    bool answer = false;              // to the downgrade question
    bool bootloader_only = false;     // the application flag is lowered after the search
    std::vector<int> steps_done;      // every number of steps done, as reported
    std::vector<std::string> ops;     // kPaused: the job's pause before the next one
    bool bootloader;
    bool application;
    int pauses_ms;
};

void RunPath(const PathCase& c) {
    SCOPED_TRACE(c.name);
    const sa_eeprom_sys_cfg_t rec = UserSysCfg(c.release);
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(c.boot_ver, before);
    emu::AdapterModel& model = adapter->model();

    RecordingReporter r(c.answer);
    recording::Search(r);
    ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
    if (c.bootloader_only) app_need_update = false;
    r.Forget();
    model.clear_transcript();
    const auto backups = BackupFiles(kSerial);

    std::chrono::milliseconds took{};
    EXPECT_EQ(recording::Update(r, &took), 0);
    MarkUpdateEnded(model);
    ExpectOneBackupOf(backups, kSerial, before);
    const int steps = c.steps_done.back();
    std::printf("[ update time ] %-28s %5lld ms, fixed pauses %5d ms, %d steps\n", c.name.c_str(),
                static_cast<long long>(took.count()), c.pauses_ms, steps);
    EXPECT_GE(took.count(), c.pauses_ms) << "a fixed pause was skipped";

    EXPECT_TRUE(r.Done()) << r.StatusText();
    EXPECT_EQ(r.LastHint(), Hint::Of(Hint::Kind::Finished));
    const auto written = r.Written();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->first, SA_TOOL_RELEASE_VER);
    EXPECT_EQ(written->second, kSerial);
    EXPECT_TRUE(r.SearchOffered());
    EXPECT_FALSE(r.UpdateOffered());
    EXPECT_FALSE(app_need_update);
    EXPECT_FALSE(bootloader_need_update_by_bundle_fw);
    EXPECT_EQ(r.Planned(), std::vector<int>{steps});
    EXPECT_EQ(r.StepsDone(), c.steps_done);
    EXPECT_EQ(r.Count(RecordingReporter::What::JobFinished), 1u);

    const auto wire = model.transcript();
    {
        SCOPED_TRACE(model.transcript_text().substr(0, 4000));
        ExpectOperations(wire, c.ops);
    }

    Eeprom after = before;
    after.put(eeprom::kSysCfgAddr, UpdatedSysCfg(rec, c.bootloader, c.application));
    EXPECT_EQ(model.eeprom(), after.bytes);
    ExpectUserDataKept(model, before);
    // Renewed to V2.5 by the updater image, or left as it was.
    EXPECT_EQ(model.config().bootVer, c.bootloader ? SA_BUNDLE_BOOT_VER : c.boot_ver);
    for (const auto& refusal : model.refusals()) ADD_FAILURE() << "adapter refused a report: " << refusal.reason;

    // The adapter is what a real one would be now.
    RecordingReporter again;
    recording::Search(again);
    EXPECT_EQ(again.LastStatus(), jobs::Status::SameRelease);
    EXPECT_TRUE(again.UpdateOffered());
    EXPECT_FALSE(bootloader_need_update_by_bundle_fw) << "the bootloader was not renewed";
}

TEST(UpdatePaths, SearchThenUpdateBringsTheAdapterToTheRelease) {
    const PathCase cases[] = {
        {.name = "application only (V2.5)",
         .boot_ver = 0x0205,
         .release = kOlderRelease,
         .steps_done = {0, 1, 2, 2},
         .ops = kAppPathOps,
         .bootloader = false,
         .application = true,
         .pauses_ms = kMarkPause + kApplicationPauses},
        {.name = "bootloader first (V2.4)",
         .boot_ver = 0x0204,
         .release = kOlderRelease,
         .steps_done = {0, 1, 2, 3, 4, 5, 6, 6},
         .ops = kBootloaderThenAppOps,
         .bootloader = true,
         .application = true,
         .pauses_ms = kMarkPause + kBootloaderPauses + kApplicationPauses},
        // Yes to the downgrade: every bootloader but exactly V2.5 is renewed.
        {.name = "confirmed downgrade (V2.6)",
         .boot_ver = 0x0206,
         .release = kNewerRelease,
         .answer = true,
         .steps_done = {0, 1, 2, 3, 4, 5, 6, 6},
         .ops = kBootloaderThenAppOps,
         .bootloader = true,
         .application = true,
         .pauses_ms = kMarkPause + kBootloaderPauses + kApplicationPauses},
        // Only the bootloader side: the record says so with fw_state 4.
        {.name = "bootloader only (V2.4)",
         .boot_ver = 0x0204,
         .release = kOlderRelease,
         .bootloader_only = true,
         .steps_done = {0, 1, 2, 3, 4, 4},
         .ops = Concat(kBackupOps, {kMarkOp, kPaused, "record read", "updater image", kPaused,
                                    "record flags=3 fw_state=2", kPaused, "record read", "reboot", "record read",
                                    "lens read", "expert read", "record flags=0 fw_state=4", kPaused, "record read"}),
         .bootloader = true,
         .application = false,
         .pauses_ms = kMarkPause + kBootloaderPauses},
    };
    for (const PathCase& c : cases) RunPath(c);
}

// The lens table and the expert record after the application image: written
// back when the check repaired them, re-initialised and written again when
// they are unknown, left alone when sound.
struct RepairCase {
    std::string name;
    Bytes lens;
    Bytes expert;
    std::vector<std::string> record_ops;  // after the application's record and its pause
    Bytes lens_after;
    Bytes expert_after;
    int pauses_ms;
};

TEST(UpdateRecords, LensTableAndExpertSettingsAreRepairedOnlyWhenTheirChecksAsk) {
    // Entry 0 sound (focus range 500, the lowest that counts), entry 1 with a
    // bad check byte, entry 2 sound but with a focus range of 499.
    sa_eeprom_lens_info_tbl_t damaged = LensTable(3);
    damaged.lens[1].crc ^= 0x01;
    records::SetFocusRange(damaged.lens[2], 499);
    sa_eeprom_lens_info_tbl_t repaired = damaged;
    repaired.lens[1] = records::EmptySlot();
    records::InvalidateFocus(repaired.lens[2]);

    // An earlier expert layout: the reducer survives, the rest is cleared.
    const sa_eeprom_expert_t old_layout = Expert(0x08, 3, -7, 0);
    sa_eeprom_expert_t upgraded = Expert(0x08, 0, 0);
    ASSERT_EQ(upgraded.crc, 9);

    const Bytes erased_lens(eeprom::kLensInfoSize, 0xFF);
    const Bytes erased_expert(eeprom::kExpertSize, 0xFF);

    // Each write is followed by a pause.
    const RepairCase cases[] = {
        {"both sound", BytesOf(LensTable(3)), BytesOf(UserExpert()), {"lens read", "expert read"},
         BytesOf(LensTable(3)), BytesOf(UserExpert()), kApplicationPauses},
        {"both repaired in memory", BytesOf(damaged), BytesOf(old_layout),
         {"lens read", "lens write", kPaused, "lens read", "expert read", "expert write", kPaused, "expert read"},
         BytesOf(repaired), BytesOf(upgraded), kApplicationPauses + 3 * kPause},
        {"both unknown", erased_lens, erased_expert,
         {"lens read", "lens write", kPaused, "lens read", "lens write", kPaused, "lens read", "expert read",
          "expert write", kPaused, "expert read", "expert write", kPaused, "expert read"},
         BytesOf(EmptyLensTable()), BytesOf(DefaultExpert()), kApplicationPauses + 6 * kPause},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
        const Eeprom before = UserEeprom(rec, c.lens, c.expert);
        auto adapter = PlugAdapter(0x0205, before);
        emu::AdapterModel& model = adapter->model();
        RecordingReporter r;
        recording::Search(r);
        r.Forget();
        model.clear_transcript();

        std::chrono::milliseconds took{};
        recording::Update(r, &took);
        MarkUpdateEnded(model);
        EXPECT_GE(took.count(), c.pauses_ms);
        EXPECT_TRUE(r.Done()) << r.StatusText();
        EXPECT_EQ(r.StepsDone(), (std::vector<int>{0, 1, 2, 2}));

        ExpectOperations(model.transcript(),
                         Concat(Concat(kBackupOps, {kMarkOp, kPaused, "record read", kPaused, "application image",
                                                    "record flags=0 fw_state=4", kPaused, "record read"}),
                                c.record_ops));
        EXPECT_EQ(model.eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), c.lens_after);
        EXPECT_EQ(model.eeprom(eeprom::kExpertAddr, eeprom::kExpertSize), c.expert_after);
        EXPECT_EQ(model.eeprom(eeprom::kSpeedTableAddr, eeprom::kSpeedTableSize), records::SpeedTable());
        EXPECT_EQ(model.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize), UpdatedSysCfg(rec, false, true));
        for (const auto& r : model.refusals()) ADD_FAILURE() << "adapter refused a report: " << r.reason;
    }
}

// Update FW with nothing to do, or without an open adapter, fails at once.
TEST(UpdateRefused, NothingToDoOrNoAdapterEndsAsAFailedUpdate) {
    // Neither flag: no progress is planned and nothing goes to the adapter.
    {
        const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(0x0205, before);
        RecordingReporter r;
        recording::Search(r);
        app_need_update = false;
        bootloader_need_update_by_bundle_fw = false;
        r.Forget();
        adapter->model().clear_transcript();

        jobs::Updated updated;
        EXPECT_EQ(recording::Update(r, updated), -1);
        EXPECT_EQ(updated.outcome, jobs::UpdateOutcome::NothingToDo);
        EXPECT_TRUE(r.Failed()) << r.StatusText();
        EXPECT_TRUE(r.SearchOffered());
        EXPECT_FALSE(r.UpdateOffered());
        EXPECT_TRUE(r.Planned().empty());
        EXPECT_TRUE(r.StepsDone().empty());
        EXPECT_TRUE(adapter->model().transcript().empty()) << adapter->model().transcript_text();
        EXPECT_EQ(adapter->model().eeprom(), before.bytes);
    }
    // An update asked for, but no adapter open: the progress is planned, then
    // the job gives up before any exchange.
    {
        RecordingReporter r;
        ASSERT_EQ(pHidDevice, nullptr);
        sa_eeprom_sys_cfg.release_ver = 0;
        app_need_update = true;
        bootloader_need_update_by_bundle_fw = true;
        jobs::Updated updated;
        EXPECT_EQ(recording::Update(r, updated), -1);
        EXPECT_EQ(updated.outcome, jobs::UpdateOutcome::NoAdapter);
        EXPECT_TRUE(r.Failed()) << r.StatusText();
        EXPECT_EQ(r.LastHint(), Hint::Of(Hint::Kind::NoAdapter));
        EXPECT_TRUE(r.SearchOffered());
        EXPECT_FALSE(r.UpdateOffered());
        EXPECT_EQ(r.Planned(), std::vector<int>{6});
        EXPECT_EQ(r.StepsDone(), std::vector<int>{0});
        EXPECT_EQ(sa_eeprom_sys_cfg.release_ver, SA_TOOL_RELEASE_VER);
        EXPECT_TRUE(app_need_update);
        EXPECT_TRUE(bootloader_need_update_by_bundle_fw);
    }
}

}  // namespace
