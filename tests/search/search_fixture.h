// What the search tests share: a hook that answers the dialog's message boxes
// by their caption, and a Search press that waits for the worker to end.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "app/app_test_support.h"
#include "common/records.h"
#include "emulator/emulated_adapter.h"
#include "firmware/release.h"

namespace search_test {

using namespace std::chrono_literals;

struct Box {
    std::string caption;
    std::string message;
    long style = 0;
    bool parent_is_dialog = false;  // else no parent
    bool on_main_thread = false;
};

// Answers the downgrade question ("Confirm") with question_answer and every
// other box with OK, and records each box. Registered while alive.
class BoxHook : public wxModalDialogHook {
public:
    BoxHook(wxWindow* dialog, int question_answer) : m_dialog(dialog), m_answer(question_answer) { Register(); }
    ~BoxHook() override { Unregister(); }

    void AnswerQuestionWith(int answer) { m_answer = answer; }

    std::vector<Box> boxes;
    // Runs on the interface thread as each box comes up, while the worker
    // waits for it: a look at the dialog in the middle of a job.
    std::function<void(const Box&)> on_box;

protected:
    int Enter(wxDialog* dialog) override {
        Box box;
        box.caption = dialog->GetTitle().utf8_string();
        if (auto* msg = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            box.message = msg->GetMessage().utf8_string();
            box.style = msg->GetMessageDialogStyle();
        }
        box.parent_is_dialog = dialog->GetParent() == m_dialog;
        box.on_main_thread = wxThread::IsMain();
        boxes.push_back(box);
        if (on_box) on_box(box);
        return box.caption == "Confirm" ? m_answer : wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    wxWindow* m_dialog;
    int m_answer;
};

inline bool WorkerAttached(DialogProbe& dlg) {
    wxCriticalSectionLocker lock(dlg.m_pThreadCS);
    return dlg.m_pThread != nullptr;
}

// Clicks Search the way the button does.
inline void PressSearch(wxButton* search) {
    wxCommandEvent click(wxEVT_BUTTON, search->GetId());
    click.SetEventObject(search);
    search->ProcessWindowEvent(click);
}

inline int Count(const std::vector<wxString>& lines, const wxString& line) {
    int n = 0;
    for (const wxString& l : lines) n += l == line;
    return n;
}

// The state the user sees, plus the flags for the update.
struct Seen {
    std::string status, model, version, serial, hint;
    bool update_enabled = false;
    bool search_enabled = false;
    int gauge = -1;
    bool app_flag = false;
    bool boot_flag = false;
};

inline Seen Observe(DialogProbe& dlg) {
    Seen s;
    s.status = dlg.m_staticTextStatus->GetLabel().utf8_string();
    s.model = dlg.m_staticTextModel->GetLabel().utf8_string();
    s.version = dlg.m_staticTextVersion->GetLabel().utf8_string();
    s.serial = dlg.m_staticTextSerial->GetLabel().utf8_string();
    s.hint = dlg.m_staticTextHint->GetLabel().utf8_string();
    s.update_enabled = dlg.m_btnUpdate->IsEnabled();
    s.search_enabled = dlg.m_btnSearch->IsEnabled();
    s.gauge = dlg.m_gaugeProgress->GetValue();
    s.app_flag = app_need_update;
    s.boot_flag = bootloader_need_update_by_bundle_fw;
    return s;
}

inline const wxString kExitedLine = wxT("MYFRAME: MyThread exited!\n");

// Presses Search and runs the interface thread until the worker has ended
// and its completion event has been handled (everything it queued before
// has then run too). The default limit only catches a hang.
inline bool SearchAndWait(DialogProbe& dlg, DebugCapture& debug, std::chrono::milliseconds limit = 120s) {
    const int before = Count(debug.lines, kExitedLine);
    PressSearch(dlg.m_btnSearch);
    return PumpUntil([&] { return !WorkerAttached(dlg) && Count(debug.lines, kExitedLine) > before; }, limit);
}

}  // namespace search_test
