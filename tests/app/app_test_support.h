// Shared helpers for the dialog tests: a dialog subclass that exposes the
// members, a modal-dialog hook that answers message boxes, a capture of the
// debug output channel, and counters around the HID library's close calls
// (the test binaries link with --wrap for hid_init, hid_exit and hid_close).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "app/window/debug_output.h"
#include "app/window/main_dialog.h"

struct DialogProbe : MainDialog {
    explicit DialogProbe(wxWindow* parent = nullptr) : MainDialog(parent) {}

    using MainDialog::m_btnReadAVTV;
    using MainDialog::m_btnReadFocusDelta;
    using MainDialog::m_btnReadLensMode;
    using MainDialog::m_btnSearch;
    using MainDialog::m_btnUpdate;
    using MainDialog::m_btnWriteAVTV;
    using MainDialog::m_btnWriteFocusDelta;
    using MainDialog::m_btnWriteLensMode;
    using MainDialog::m_checkBoxForceApp;
    using MainDialog::m_checkBoxForceBoot;
    using MainDialog::m_checkBoxUsbTest;
    using MainDialog::m_choiceAVTV;
    using MainDialog::m_choiceFocusDelta;
    using MainDialog::m_choiceLensMode;
    using MainDialog::m_gaugeProgress;
    using MainDialog::m_nbAVTV;
    using MainDialog::m_nbExpert;
    using MainDialog::m_panelAVTV;
    using MainDialog::m_panelFocusDelta;
    using MainDialog::m_panelLensMode;
    using MainDialog::m_pThread;
    using MainDialog::m_pThreadCS;
    using MainDialog::m_worker;
    using MainDialog::m_staticTextHint;
    using MainDialog::m_staticTextModel;
    using MainDialog::m_staticTextSerial;
    using MainDialog::m_staticTextStatus;
    using MainDialog::m_staticTextVersion;
    using MainDialog::m_updateAnswer;
    using MainDialog::m_updateAnswered;
    using MainDialog::OnBtnsearchButtonClicked;
    using MainDialog::StartWorker;
};

// Answers every modal dialog (message boxes included) with a fixed id and
// records what it was asked.
class AnsweringHook : public wxModalDialogHook {
public:
    struct Shown {
        wxString message;
        wxString caption;
        long style;
        wxWindow* parent;
        bool on_main_thread;
    };

    explicit AnsweringHook(int answer_id) : m_answer(answer_id) { Register(); }
    ~AnsweringHook() override { Unregister(); }

    std::vector<Shown> shown;

protected:
    int Enter(wxDialog* dialog) override {
        Shown s{wxString(), dialog->GetTitle(), 0, dialog->GetParent(), wxThread::IsMain()};
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            s.message = box->GetMessage();
            s.caption = box->GetTitle();
            s.style = box->GetMessageDialogStyle();
        }
        shown.push_back(s);
        return m_answer;
    }
    void Exit(wxDialog*) override {}

private:
    int m_answer;
};

// Collects the debug output lines while alive.
class DebugCapture {
public:
    DebugCapture() {
        m_previous = SetDebugOutputSink([this](const wxString& line) { lines.push_back(line); });
    }
    ~DebugCapture() { SetDebugOutputSink(m_previous); }

    std::vector<wxString> lines;

private:
    DebugOutputSink m_previous;
};

// Runs queued calls and events on this (the interface) thread until done()
// or the time is up; returns done(). The default limit only catches a hang.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(1);
    }
    return true;
}

// What the wrapped HID library calls saw.
namespace hid_calls {
extern std::atomic<int> init_count;
extern std::atomic<int> exit_count;
// Handles passed to hid_close that tests made up; they are not handed on.
extern std::mutex mutex;
extern std::vector<hid_device*> fake_closed;
// Set by a test; its value at the moment the fake handle is closed is kept.
extern std::function<bool()> close_probe;
extern std::vector<bool> probe_at_close;
hid_device* FakeHandle();
}  // namespace hid_calls
