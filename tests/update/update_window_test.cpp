// What the window shows of an update, from what the update job reports
// (the job's own behaviour is tested on a recording Reporter, in the other
// update suites): the status, hint and identity lines, the gauge and the
// buttons through a whole update and a failed one; one worker at a time;
// and closing the window while an update runs.
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>

#include "common/when_seen.h"
#include "update_window_fixture.h"

namespace {

using namespace update_test;

// The bootloader path, the one with every step: each line of the window as
// the job moves on and as it ends.
TEST(UpdateWindow, ShowsTheUpdateAsTheJobReportsIt) {
    thread_stop = false;
    const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(0x0204, before);
    emu::AdapterModel& model = adapter->model();

    DialogProbe dlg;
    dlg.Show();
    BoxHook hook(&dlg, wxID_NO);
    DebugCapture debug;
    RecordingGauge* gauge = InstallRecordingGauge(dlg);
    RecordingLabel* hint = InstallRecordingHint(dlg);
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    ASSERT_TRUE(dlg.m_btnUpdate->IsEnabled()) << dlg.m_staticTextStatus->GetLabel();
    gauge->Forget();
    hint->texts.clear();
    model.clear_transcript();

    ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
    const Seen seen = Observe(dlg);
    EXPECT_EQ(seen.status, "Update Done");
    EXPECT_EQ(seen.hint, "Finished");
    EXPECT_EQ(seen.version, "Version  : V1.19");
    EXPECT_EQ(seen.serial, std::string("Serial ID: ") + kSerial);
    EXPECT_TRUE(seen.search_enabled);
    EXPECT_FALSE(seen.update_enabled);
    EXPECT_EQ(gauge->ranges, std::vector<int>{6});
    EXPECT_EQ(gauge->values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 6}));
    // The search's hint is gone while the update runs; each step is named as
    // it begins, the restart with its warning.
    EXPECT_EQ(hint->texts, (std::vector<std::string>{"", "Saving the adapter's settings",
                                                     "Writing the bootloader updater",
                                                     "Restarting the adapter: do not unplug it",
                                                     "Writing the application",
                                                     "Checking the lens table and expert settings", "Finished"}));
    EXPECT_TRUE(hook.boxes.empty());
    ExpectOperations(model.transcript(), kBootloaderThenAppOps);

    ASSERT_TRUE(SearchAndWait(dlg, debug));
    EXPECT_EQ(Observe(dlg).status, kNewest);
    EXPECT_TRUE(Observe(dlg).update_enabled);
}

// A failed update: the fail on the status line, the step and the HID
// library's reason on the hint line, Search given back and Update FW off.
TEST(UpdateWindow, AFailedUpdateShowsTheStepAndTheReason) {
    thread_stop = false;
    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(0x0205, before);
    emu::AdapterModel& model = adapter->model();
    DialogProbe dlg;
    DebugCapture debug;
    RecordingGauge* gauge = InstallRecordingGauge(dlg);
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    ASSERT_TRUE(dlg.m_btnUpdate->IsEnabled());
    gauge->Forget();
    model.clear_transcript();
    // The record after the application: the mark, the image's 2944 blocks.
    WhenSeen strike(model, Kind::Write, 1 + 2944, [&model] {
        emu::Faults f = model.faults();
        f.write_fail = 1;
        model.set_faults(f);
    });
    ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
    ASSERT_TRUE(strike.fired());

    const Seen seen = Observe(dlg);
    EXPECT_EQ(seen.status, "Update Fail");
    EXPECT_TRUE(std::regex_match(
        seen.hint, std::regex(R"(The adapter stopped answering while its system record was written \(.+\): )"
                              R"(check its cable, press Search, then Update FW\.)")))
        << seen.hint;
    EXPECT_TRUE(seen.search_enabled);
    EXPECT_FALSE(seen.update_enabled);
    EXPECT_EQ(gauge->ranges, std::vector<int>{2});
    EXPECT_EQ(gauge->values, (std::vector<int>{0, 1}));
}

// A second press while the update runs starts no second worker.
TEST(UpdateRefused, UpdateIsIgnoredWhileAWorkerRuns) {
    thread_stop = false;
    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(0x0205, before);
    DialogProbe dlg;
    DebugCapture debug;
    RecordingGauge* gauge = InstallRecordingGauge(dlg);
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    gauge->Forget();
    adapter->model().clear_transcript();
    PressSearch(dlg.m_btnUpdate);
    ASSERT_TRUE(WorkerAttached(dlg));
    PressSearch(dlg.m_btnUpdate);
    PressSearch(dlg.m_btnSearch);
    ASSERT_TRUE(PumpUntil([&] { return !WorkerAttached(dlg) && Count(debug.lines, kExitedLine) == 2; }));
    // Long enough for a second worker's first exchanges, had one started.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(Count(debug.lines, kExitedLine), 2);
    EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Done");
    EXPECT_EQ(gauge->ranges, std::vector<int>{2});
    ExpectOperations(adapter->model().transcript(), kAppPathOps);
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
