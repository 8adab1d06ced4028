// Closing the dialog: the stop request to an attached worker, the wait for it
// to detach, and the closing of the adapter and the HID library afterwards.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <wx/thread.h>

#include "adapter/globals.h"
#include "app/window/ui_thread.h"
#include "app_test_support.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const DebugCapture& debug) {
    std::vector<std::string> out;
    for (const wxString& l : debug.lines) out.push_back(l.utf8_string());
    return out;
}

class StopProtocolTest : public testing::Test {
protected:
    void SetUp() override {
        thread_stop = false;
        std::lock_guard<std::mutex> lock(hid_calls::mutex);
        hid_calls::fake_closed.clear();
        hid_calls::probe_at_close.clear();
        hid_calls::close_probe = nullptr;
    }
    void TearDown() override {
        thread_stop = false;
        pHidDevice = nullptr;
        std::lock_guard<std::mutex> lock(hid_calls::mutex);
        hid_calls::close_probe = nullptr;
    }
    size_t FakeCloses() {
        std::lock_guard<std::mutex> lock(hid_calls::mutex);
        return hid_calls::fake_closed.size();
    }
};

// Stands in for the worker: runs until asked to stop, lingers, and detaches
// from the dialog in its destructor the way the real worker does.
class StandInWorker : public wxThread {
public:
    struct Shared {
        std::atomic<bool> started{false};
        std::atomic<bool> detached{false};
    };

    StandInWorker(DialogProbe& dlg, Shared& shared, std::chrono::milliseconds linger,
                  bool touches_dialog_while_stopping)
        : wxThread(wxTHREAD_JOINABLE),
          m_dlg(dlg),
          m_shared(shared),
          m_linger(linger),
          m_touches(touches_dialog_while_stopping) {}

protected:
    ExitCode Entry() override {
        m_shared.started = true;
        while (!thread_stop) wxMilliSleep(1);
        if (m_touches) {
            // What a job in progress does: report, and ask something. Neither
            // may block the closing dialog, and neither may run later.
            m_dlg.SetStatusText(wxT("late status"));
            m_dlg.UiUpdateWrite(UI_SHOW_FAIL);
            m_answer = m_dlg.ShowMessageBoxForWorker(wxT("late"), wxT("Firmware Update"), wxOK);
            EXPECT_EQ(m_answer, ui_thread::kNoAnswer);
        }
        std::this_thread::sleep_for(m_linger);
        // Detaches from the dialog as the worker's last act.
        wxCriticalSectionLocker lock(m_dlg.m_pThreadCS);
        m_shared.detached = true;
        m_dlg.m_pThread = nullptr;
        return nullptr;
    }

private:
    DialogProbe& m_dlg;
    Shared& m_shared;
    std::chrono::milliseconds m_linger;
    bool m_touches;
    int m_answer = 0;
};

TEST_F(StopProtocolTest, WithoutWorkerClosesAtOnceWithoutDebugLine) {
    struct Case {
        const char* name;
        bool handle_open;
    };
    for (const Case c : {Case{"adapter open", true}, Case{"never opened", false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        DebugCapture debug;
        const int inits = hid_calls::init_count;
        auto dlg = std::make_unique<DialogProbe>();
        EXPECT_EQ(hid_calls::init_count, inits + 1);
        pHidDevice = c.handle_open ? hid_calls::FakeHandle() : nullptr;
        const int exits = hid_calls::exit_count;

        dlg.reset();

        EXPECT_TRUE(debug.lines.empty());
        EXPECT_FALSE(thread_stop);
        EXPECT_EQ(pHidDevice, nullptr);
        EXPECT_EQ(FakeCloses(), c.handle_open ? 1u : 0u);
        EXPECT_EQ(hid_calls::exit_count, exits + 1);
    }
}

TEST_F(StopProtocolTest, SaCloseClosesIfOpenAndAlwaysShutsDown) {
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        SetUp();
        hid_device* dev = open ? hid_calls::FakeHandle() : nullptr;
        const int exits = hid_calls::exit_count;
        EXPECT_EQ(sa_close(&dev), 0);
        EXPECT_EQ(dev, nullptr);
        EXPECT_EQ(FakeCloses(), open ? 1u : 0u);
        EXPECT_EQ(hid_calls::exit_count, exits + 1);
    }
}

// The dialog must not return from its destructor, nor close the adapter,
// while the worker may still use either.
TEST_F(StopProtocolTest, WithWorkerStopsItWaitsForItThenCloses) {
    struct Case {
        const char* name;
        std::chrono::milliseconds linger;
        bool touches_dialog;
    };
    const Case cases[] = {
        {"quick worker", 0ms, false},
        {"slow worker", 300ms, false},
        {"worker reporting and asking while stopping", 50ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DebugCapture debug;
        AnsweringHook hook(wxID_OK);
        StandInWorker::Shared shared;
        auto dlg = std::make_unique<DialogProbe>();
        pHidDevice = hid_calls::FakeHandle();
        {
            std::lock_guard<std::mutex> lock(hid_calls::mutex);
            hid_calls::close_probe = [&shared] { return shared.detached.load(); };
        }
        auto* worker = new StandInWorker(*dlg, shared, c.linger, c.touches_dialog);
        {
            wxCriticalSectionLocker lock(dlg->m_pThreadCS);
            // Only ever compared with null by the dialog.
            dlg->m_pThread = reinterpret_cast<MyThread*>(worker);
        }
        ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
        dlg->m_worker = worker;  // the dialog joins and deletes it
        while (!shared.started) wxMilliSleep(1);

        const auto start = std::chrono::steady_clock::now();
        dlg.reset();
        const auto took = std::chrono::steady_clock::now() - start;

        EXPECT_TRUE(shared.detached);
        EXPECT_TRUE(thread_stop);
        EXPECT_GE(took, c.linger);
        EXPECT_EQ(Lines(debug), std::vector<std::string>{"MYFRAME: deleting thread"});
        EXPECT_EQ(pHidDevice, nullptr);
        {
            std::lock_guard<std::mutex> lock(hid_calls::mutex);
            ASSERT_EQ(hid_calls::probe_at_close.size(), 1u);
            EXPECT_TRUE(hid_calls::probe_at_close[0]) << "adapter closed before the worker detached";
            hid_calls::close_probe = nullptr;
        }
        // Calls the worker queued died with the dialog.
        wxTheApp->ProcessPendingEvents();
        EXPECT_TRUE(hook.shown.empty());
        EXPECT_EQ(Lines(debug).size(), 1u);
    }
}

}  // namespace
