// What makes an interrupted update safe to resume: the record an unfinished
// update leaves is recognised by the search and completed by the next
// update, an image that cannot fit is refused before anything is written, a
// stop request never tears a record write, and closing the window during an
// update asks first.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>

#include "common/log_capture.h"
#include "update_fixture.h"

namespace {

using namespace update_test;

constexpr uint32_t kStaleBootChksum = 0x0A0B0C0D;  // what UserSysCfg records

// --- records left by an update that did not finish ---------------------------

struct ResumeCase {
    std::string name;
    uint16_t boot_ver;
    uint8_t flags;
    uint8_t fw_state;
    uint32_t release;
    int answer = wxID_NO;  // to the downgrade question
    // The search: the status, the hint once it has ended, and whether the
    // downgrade question was asked (with the unfinished-update hint on the
    // line when the record shows one).
    std::string status;
    std::string hint;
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
         .status = "  ",
         .hint = kUnfinishedHint,
         .offered = true,
         .ops = kAppPathOps,
         .boot_chksum = boot_AesImage_chksum},
        // Stopped before the reboot was taken: the whole update once more.
        {.name = "install request left, bootloader old",
         .boot_ver = 0x0204,
         .flags = 0x03,
         .fw_state = 4,
         .release = SA_TOOL_RELEASE_VER,
         .status = "  ",
         .hint = kUnfinishedHint,
         .offered = true,
         .ops = kBootloaderThenAppOps,
         .boot_chksum = boot_AesImage_chksum},
        // Stopped between the bootloader step and the end of the application.
        {.name = "application still to come",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0,
         .fw_state = 2,
         .release = SA_TOOL_RELEASE_VER,
         .status = "  ",
         .hint = kUnfinishedHint,
         .offered = true,
         .ops = kAppPathOps,
         .boot_chksum = kStaleBootChksum},
        // A finished record keeps the texts the user knows.
        {.name = "finished",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0,
         .fw_state = 4,
         .release = SA_TOOL_RELEASE_VER,
         .status = kNewest,
         .hint = "",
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
         .status = "  ",
         .hint = kUnfinishedDeclinedHint,
         .offered = false,
         .asked = true},
        {.name = "unfinished, newer release, Yes",
         .boot_ver = SA_BUNDLE_BOOT_VER,
         .flags = 0,
         .fw_state = 2,
         .release = kNewerRelease,
         .answer = wxID_YES,
         .status = "  ",
         .hint = kUnfinishedHint,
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
         .status = "  ",
         .hint = kUnfinishedHint,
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
         .answer = wxID_YES,
         .status = "  ",
         .hint = kUnfinishedHint,
         .offered = true,
         .asked = true,
         .ops = kBootloaderThenAppOps,
         .boot_chksum = boot_AesImage_chksum},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        thread_stop = false;
        sa_eeprom_sys_cfg_t rec = UserSysCfg(c.release);
        rec.flags = c.flags;
        rec.fw_state = c.fw_state;
        records::Resum(rec);
        const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(c.boot_ver, before);
        emu::AdapterModel& model = adapter->model();

        DialogProbe dlg;
        RecordingLabel* hint = InstallRecordingHint(dlg);
        BoxHook hook(&dlg, c.answer);
        std::string hint_asked;
        hook.on_box = [&](const Box&) { hint_asked = dlg.m_staticTextHint->GetLabel().utf8_string(); };
        DebugCapture debug;
        ASSERT_TRUE(SearchAndWait(dlg, debug));
        const Seen seen = Observe(dlg);
        EXPECT_EQ(seen.status, c.status);
        EXPECT_EQ(seen.hint, c.hint);
        EXPECT_EQ(seen.update_enabled, c.offered);
        ASSERT_EQ(hook.boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(hook.boxes[0].caption, "Confirm");
            EXPECT_EQ(hint_asked, kUnfinishedHint);
        }
        if (!c.offered) continue;

        model.clear_transcript();
        hint->texts.clear();
        ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
        EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Done");
        // The search's hint is gone while the update runs; each step is
        // named as it begins, the restart with its warning.
        std::vector<std::string> hints{"", "Saving the adapter's settings"};
        if (c.ops == kBootloaderThenAppOps)
            hints.insert(hints.end(), {"Writing the bootloader updater", "Restarting the adapter: do not unplug it"});
        hints.insert(hints.end(), {"Writing the application", "Checking the lens table and expert settings", "Finished"});
        EXPECT_EQ(hint->texts, hints);
        ExpectOperations(model.transcript(), c.ops);
        const Bytes record = model.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize);
        EXPECT_EQ(record[32] & 0x03, 0) << "the install request outlived the update";
        EXPECT_EQ(record[33], 4);
        EXPECT_EQ(U32(record, 36), c.boot_chksum);
        EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
        ExpectUserDataKept(model, before);
        EXPECT_TRUE(model.refusals().empty());

        // And the next search finds it finished.
        hook.AnswerQuestionWith(wxID_NO);
        ASSERT_TRUE(SearchAndWait(dlg, debug));
        EXPECT_EQ(Observe(dlg).status, kNewest);
        EXPECT_EQ(Observe(dlg).hint, "");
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
        thread_stop = false;
        const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(c.boot_ver, before);
        emu::AdapterModel& model = adapter->model();
        model.set_fw_sector_num(c.sector_num);
        model.set_fw_sector_size(c.sector_size);

        DialogProbe dlg;
        DebugCapture debug;
        ASSERT_TRUE(SearchAndWait(dlg, debug));
        ASSERT_TRUE(dlg.m_btnUpdate->IsEnabled());
        model.clear_transcript();
        LogCapture log;
        ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());

        EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Fail");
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

    thread_stop = false;
    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(damaged), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(SA_BUNDLE_BOOT_VER, before);
    emu::AdapterModel& model = adapter->model();
    DialogProbe dlg;
    DebugCapture debug;
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    model.clear_transcript();
    // At USB pace the table's 11 blocks take 11 ms, far longer than the
    // stop request takes to arrive.
    model.set_latency(emu::Latency::UsbFullSpeed);
    constexpr size_t kAppReports = 2944;
    {
        // After the mark, the application, its record and two blocks of the
        // table; the table's write is two commands, the second from entry 23.
        WhenSeen stop(model, Kind::Write, 1 + kAppReports + 1 + 2, [] { thread_stop = true; });
        ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
        ASSERT_TRUE(stop.fired());
    }
    EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Fail");
    EXPECT_EQ(model.eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(repaired));
    // The table's read-back goes out too (the job must know what the
    // adapter holds); the stop is honoured at the next exchange after it:
    // the expert record does not follow.
    EXPECT_EQ(Operations(model.transcript()),
              Concat(kBackupOps, {kMarkOp, "record read", "application image", "record flags=0 fw_state=4",
                                  "record read", "lens read", "lens write", "lens read"}));
    thread_stop = false;
}

// --- closing the window ----------------------------------------------------------

constexpr const char* kCloseQuestion =
    "The firmware update is still running. If you close now, the adapter is left without working firmware until "
    "you run Search and Update FW again.\n\nStop the update and close?";

// The cases that close the dialog while its worker runs use MainDialog itself,
// not a subclass, so that the dialog's destructor is the first to run while
// the worker still calls into it; they find the buttons by their labels.
template <typename Dialog>
struct CloseFixture {
    std::unique_ptr<emu::EmulatedAdapter> adapter = PlugAdapter(
        0x0204, UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert())));
    std::unique_ptr<Dialog> dlg = std::make_unique<Dialog>(nullptr);
    DebugCapture debug;

    CloseFixture() {
        thread_stop = false;
        dlg->Show();
        // Slow enough that the update is still running when the window closes.
        adapter->model().set_latency(emu::Latency::UsbFullSpeed);
    }
    wxButton* Button(const wxString& label) {
        return wxDynamicCast(wxWindow::FindWindowByLabel(label, dlg.get()), wxButton);
    }
    // Runs the interface thread until `jobs` worker jobs have ended.
    bool UntilJobs(int jobs) {
        return PumpUntil([&] { return Count(debug.lines, kExitedLine) >= jobs; });
    }
    // Runs the interface thread until the adapter has seen `count` entries of `kind`.
    bool UntilSeen(Kind kind, size_t count) {
        return PumpUntil([&] { return adapter->model().transcript_count(kind) >= count; });
    }
};

TEST(UpdateClose, ClosingDuringAnUpdateAsksAndNoKeepsItRunning) {
    CloseFixture<DialogProbe> f;
    PressSearch(f.Button(wxT("Search")));
    ASSERT_TRUE(f.UntilJobs(1));
    AnsweringHook no(wxID_NO);
    PressSearch(f.Button(wxT("Update FW")));
    ASSERT_TRUE(f.UntilSeen(Kind::Write, 100));

    EXPECT_FALSE(f.dlg->Close()) << "the close went through";
    ASSERT_EQ(no.shown.size(), 1u);
    EXPECT_EQ(no.shown[0].message, kCloseQuestion);
    EXPECT_EQ(no.shown[0].caption, "Firmware Update");
    EXPECT_EQ(no.shown[0].style & (wxYES_NO | wxNO_DEFAULT), wxYES_NO | wxNO_DEFAULT);
    EXPECT_EQ(no.shown[0].parent, f.dlg.get());
    EXPECT_TRUE(f.dlg->IsShown());
    EXPECT_EQ(Count(f.debug.lines, wxT("MYFRAME: deleting thread")), 0);

    ASSERT_TRUE(f.UntilJobs(2));
    ASSERT_TRUE(PumpUntil([&] { return !WorkerAttached(*f.dlg); }));
    EXPECT_EQ(f.dlg->m_staticTextStatus->GetLabel(), "Update Done");
    EXPECT_EQ(f.adapter->model().config().bootVer, SA_BUNDLE_BOOT_VER);
    // Once the update is over, a close goes through without a question.
    EXPECT_TRUE(f.dlg->Close());
    EXPECT_EQ(no.shown.size(), 1u);
}

TEST(UpdateClose, ClosingDuringAnUpdateWithYesStopsItAndCloses) {
    CloseFixture<MainDialog> f;
    PressSearch(f.Button(wxT("Search")));
    ASSERT_TRUE(f.UntilJobs(1));
    AnsweringHook yes(wxID_YES);
    PressSearch(f.Button(wxT("Update FW")));
    ASSERT_TRUE(f.UntilSeen(Kind::Write, 100));

    EXPECT_TRUE(f.dlg->Close());
    ASSERT_EQ(yes.shown.size(), 1u);
    EXPECT_EQ(yes.shown[0].message, kCloseQuestion);
    EXPECT_FALSE(f.dlg->IsShown());
    // What the modal loop's end leads to: the dialog goes, and with it the
    // worker, stopped between two sectors of the updater image.
    f.dlg.reset();
    EXPECT_EQ(Count(f.debug.lines, wxT("MYFRAME: deleting thread")), 1);
    EXPECT_LT(f.adapter->model().transcript_count(Kind::Write), 256u);
    EXPECT_EQ(f.adapter->model().reboots(), 0);
    thread_stop = false;
}

TEST(UpdateClose, ClosingDuringASearchOrWhenIdleDoesNotAsk) {
    CloseFixture<MainDialog> f;
    AnsweringHook any(wxID_NO);
    EXPECT_TRUE(f.dlg->Close()) << "idle";
    f.dlg->Show();
    PressSearch(f.Button(wxT("Search")));
    ASSERT_TRUE(f.UntilSeen(Kind::FeatureSet, 1));
    EXPECT_TRUE(f.dlg->Close()) << "searching";
    EXPECT_TRUE(any.shown.empty());
    f.dlg.reset();
    EXPECT_EQ(Count(f.debug.lines, wxT("MYFRAME: deleting thread")), 1) << "the search had ended before the close";
    thread_stop = false;
}

}  // namespace
