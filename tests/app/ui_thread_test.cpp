// The worker's way to the interface thread: queued calls in issue order,
// message boxes that block the worker until answered or until the stop flag,
// and the dialog's completion event. The downgrade question's event is
// tested with the real worker, through the search (tests/search).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/thread.h>

#include "adapter/globals.h"
#include "app/window/checked_widgets.h"
#include "app/window/ui_thread.h"
#include "app_test_support.h"

namespace {

using namespace std::chrono_literals;

class UiThreadTest : public testing::Test {
protected:
    void SetUp() override { thread_stop = false; }
    void TearDown() override { thread_stop = false; }
    std::unique_ptr<DialogProbe> dlg = std::make_unique<DialogProbe>();
};

TEST_F(UiThreadTest, OnTheInterfaceThreadCallsRunAtOnce) {
    bool ran = false;
    dlg->RunOnUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    dlg->SetStatusText(wxT("now"));
    EXPECT_EQ(dlg->m_staticTextStatus->GetLabel(), wxT("now"));
}

TEST_F(UiThreadTest, WorkerCallsRunOnTheInterfaceThreadInIssueOrder) {
    constexpr int kCalls = 300;
    std::vector<int> seen;  // touched on the interface thread only
    bool all_on_main = true;
    DebugCapture debug;

    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            dlg->RunOnUiThread([&, i] {
                seen.push_back(i);
                all_on_main = all_on_main && wxThread::IsMain();
            });
            if (i % 50 == 0) dlg->SetStatusText(wxString::Format(wxT("step %d"), i));
            dlg->SetGaugeValue(i % 10);
        }
        // Enable then a failed write: applied out of order the button would
        // end up enabled.
        dlg->UiUpdate(true);
        dlg->UiUpdateWrite(UI_SHOW_FAIL);
        dlg->SetHintText(wxT("last"));
        wxQueueEvent(dlg.get(), new wxThreadEvent(wxEVT_THREAD, ID_THREAD_DONE));
    });
    worker.join();

    // Everything was queued, nothing done on the worker.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(dlg->m_staticTextStatus->GetLabel(), wxT("No Device found"));

    ASSERT_TRUE(PumpUntil([&] { return !debug.lines.empty(); }));
    std::vector<int> expected(kCalls);
    for (int i = 0; i < kCalls; ++i) expected[i] = i;
    EXPECT_EQ(seen, expected) << "the thread-done event overtook queued calls, or calls were reordered";
    EXPECT_TRUE(all_on_main);
    EXPECT_EQ(dlg->m_staticTextStatus->GetLabel(), wxT("Update Fail"));
    EXPECT_FALSE(dlg->m_btnUpdate->IsEnabled());
    EXPECT_EQ(dlg->m_staticTextHint->GetLabel(), wxT("last"));
    EXPECT_EQ(dlg->m_gaugeProgress->GetValue(), (kCalls - 1) % 10);
}

TEST_F(UiThreadTest, WorkerMessageBoxBlocksUntilAnswered) {
    struct Case {
        int button_id;
        int expected;
    };
    const Case cases[] = {
        {wxID_OK, wxOK}, {wxID_YES, wxYES}, {wxID_NO, wxNO}, {wxID_CANCEL, wxCANCEL}};
    // A message box takes a parent only if it is on screen.
    dlg->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        AnsweringHook hook(c.button_id);
        std::atomic<bool> returned{false};
        int answer = 0;
        std::thread worker([&] {
            answer = dlg->ShowMessageBoxForWorker(wxT("System Informations was corrupted, need to update again"),
                                                  wxT("Firmware Update"), wxOK | wxICON_INFORMATION);
            returned = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(returned) << "the worker went on before the box was shown";
        ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
        worker.join();

        EXPECT_EQ(answer, c.expected);
        ASSERT_EQ(hook.shown.size(), 1u);
        const AnsweringHook::Shown& box = hook.shown[0];
        EXPECT_EQ(box.message, wxT("System Informations was corrupted, need to update again"));
        EXPECT_EQ(box.caption, wxT("Firmware Update"));
        EXPECT_EQ(box.style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
        EXPECT_EQ(box.parent, dlg.get());
        EXPECT_TRUE(box.on_main_thread);
    }
}

// The dialog's destructor holds the interface thread; a worker waiting for a
// box must give up on the stop flag, and the box must then never appear.
TEST_F(UiThreadTest, WorkerMessageBoxWaitEndsOnStopAndTheBoxDiesWithTheDialog) {
    AnsweringHook hook(wxID_YES);
    std::atomic<bool> returned{false};
    int answer = 0;
    std::thread worker([&] {
        answer = dlg->ShowMessageBoxForWorker(wxT("question"), wxT("Confirm"), wxYES_NO);
        returned = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(returned);
    thread_stop = true;
    // Without the interface thread running events: only the stop can end the
    // wait (the limit only catches a hang).
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!returned && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(returned) << "the worker still waits for the box after the stop";
    worker.join();
    EXPECT_EQ(answer, ui_thread::kNoAnswer);
    EXPECT_NE(answer, wxYES);

    dlg.reset();
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(hook.shown.empty());
}

TEST_F(UiThreadTest, ThreadDoneEventWritesTheDebugLineOnly) {
    DebugCapture debug;
    dlg->m_btnUpdate->Enable(true);
    std::thread([&] { wxQueueEvent(dlg.get(), new wxThreadEvent(wxEVT_THREAD, ID_THREAD_DONE)); }).join();
    ASSERT_TRUE(PumpUntil([&] { return !debug.lines.empty(); }));
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(debug.lines[0], wxT("MYFRAME: MyThread exited!\n"));
    EXPECT_TRUE(dlg->m_btnUpdate->IsEnabled());
    EXPECT_EQ(dlg->m_staticTextStatus->GetLabel(), wxT("No Device found"));
}

}  // namespace

// A job that changed a widget itself instead of going through the dialog's
// Reporter: the check names the change when it comes off the interface
// thread, and stays quiet for the same change on it and for the setters that
// hand the change over.
namespace off_thread {
std::mutex mutex;
std::vector<std::string> seen;
void Record(const char* what) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(what);
}
}  // namespace off_thread

TEST_F(UiThreadTest, AWidgetChangedOffTheInterfaceThreadIsCaught) {
    const ui_check::OffThreadHandler previous = ui_check::SetOffThreadHandler(off_thread::Record);
    off_thread::seen.clear();
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* caught;  // nullptr: through the setters, nothing to catch
    };
    const std::vector<Case> cases = {
        {"status label", [&] { dlg->m_staticTextStatus->SetLabelText(wxT("direct")); }, "SetLabel"},
        {"Update FW button", [&] { dlg->m_btnUpdate->Enable(true); }, "Enable"},
        {"Search button shown", [&] { dlg->m_btnSearch->Show(true); }, "Show"},
        {"gauge value", [&] { dlg->m_gaugeProgress->SetValue(3); }, "SetValue"},
        {"gauge range", [&] { dlg->m_gaugeProgress->SetRange(6); }, "SetRange"},
        {"the Reporter's status line", [&] { dlg->StatusLine(wxT("handed over")); }, nullptr},
        {"the Reporter's progress", [&] { dlg->StepsDone(2); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        off_thread::seen.clear();
        c.change();  // on the interface thread: never caught
        EXPECT_TRUE(off_thread::seen.empty());
        std::thread job(c.change);
        job.join();
        wxTheApp->ProcessPendingEvents();
        std::lock_guard<std::mutex> lock(off_thread::mutex);
        if (c.caught) {
            ASSERT_EQ(off_thread::seen.size(), 1u);
            EXPECT_EQ(off_thread::seen[0], c.caught);
        } else {
            EXPECT_TRUE(off_thread::seen.empty());
        }
    }
    ui_check::SetOffThreadHandler(previous);
}

// Without a handler of the test's own, a change off the thread ends the
// program, so that no test run can pass over one.
TEST(UiThreadCheckDeathTest, TheDefaultEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DialogProbe probe;
            std::thread job([&] { probe.m_staticTextHint->SetLabelText(wxT("direct")); });
            job.join();
        },
        "a widget was changed \\(SetLabel\\) off the interface thread");
}
