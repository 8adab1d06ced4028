// The worker's way to the interface thread: queued calls in issue order,
// message boxes that block the worker until answered or until the stop flag,
// and the dialog's completion event. The downgrade question's event is
// tested with the real worker, through the search (tests/search).
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/thread.h>

#include "adapter/globals.h"
#include "app/ui_thread.h"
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
