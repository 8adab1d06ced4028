#include "app/window/main_dialog.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"
#include "app/window/debug_output.h"
#include "app/window/layout_report.h"
#include "app/window/my_thread.h"
#include "app/window/ui_thread.h"
#include "app/window/window_words.h"
#include "app/window/wrapped_text.h"
#include "firmware/release.h"

wxBEGIN_EVENT_TABLE(MainDialog, wxDialog)
    EVT_THREAD(ID_THREAD_DONE, MainDialog::OnThreadCompletion)
    EVT_THREAD(ID_SHOW_UPDATE_OR_NOT, MainDialog::OnShowUpdateOrNot)
    EVT_CLOSE(MainDialog::OnCloseWindow)
    EVT_SIZE(MainDialog::OnSize)
wxEND_EVENT_TABLE()

int sa_close(hid_device** dev) {
    if (*dev) {
        hid_close(*dev);
        *dev = nullptr;
    }
    return hid_exit();
}

MainDialog::MainDialog(wxWindow* parent)
    : MainDialogBaseClass(parent, wxID_ANY, _("Ramsel-Q firmware update"), wxDefaultPosition,
                          wxSize(500, 300), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    // The expert settings stay hidden for the whole run; the dialog keeps the
    // size computed with them in place.
    m_checkBoxForceApp->Show(false);
    m_checkBoxForceBoot->Show(false);
    m_checkBoxUsbTest->Show(false);
    m_nbExpert->Show(false);
    m_nbAVTV->Show(false);

    m_pThread = nullptr;
    m_threadJob = JOB_CONNECT;  // until a button picks the job

    SetTitle(wxString::Format(_("%s %s Firmware Update Tools V%d.%d.%d"), wxT("Torva"), wxT("Ramsel-Q"),
                              SA_TOOL_VER_MAJOR, SA_TOOL_VER_MINOR, SA_TOOL_VER_PATCH));

    // A test release says so from the start; the title stays the tool's.
    if (SA_TOOL_RELEASE_IS_TEST)
        m_staticTextHint->SetLabelText(
            wxString::Format(_("Firmware release %s (test release: for the simulated adapter only)"),
                             sa_release_text(SA_TOOL_RELEASE_VER)));
    // The window opens at its least width, centred; its texts decide its
    // height.
    SetSize(GetMinSize().GetWidth(), GetSize().GetHeight());
    FitTexts(FitFor::Texts);
    Centre(wxBOTH);

    hid_init();  // a failure shows up later as a search that finds nothing

    sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
}

MainDialog::~MainDialog() {
    // The worker uses this dialog (and pHidDevice) until it has detached, so
    // ask it to stop and wait for that before anything here goes away. The
    // worker's waits for this thread all end on thread_stop, so the wait ends.
    {
        wxCriticalSectionLocker lock(m_pThreadCS);
        if (m_pThread) {
            DebugOutput(wxT("MYFRAME: deleting thread"));
            thread_stop = true;
        }
    }
    for (;;) {
        {
            wxCriticalSectionLocker lock(m_pThreadCS);
            if (!m_pThread) break;
        }
        wxThread::Sleep(1);
    }
    JoinWorker();
    sa_close(&pHidDevice);
}

void MainDialog::RunOnUiThread(std::function<void()> fn) {
    ui_thread::RunOnUiThread(*this, std::move(fn));
}

int MainDialog::ShowMessageBoxForWorker(const wxString& text, const wxString& caption, long style) {
    return ui_thread::ShowMessageBoxForWorker(*this, this, text, caption, style);
}

void MainDialog::UiUpdate(bool on) {
    RunOnUiThread([this, on] { m_btnUpdate->Enable(on); });
}

void MainDialog::UiSearch(bool on) {
    RunOnUiThread([this, on] { m_btnSearch->Enable(on); });
}

void MainDialog::UiUpdateConnect(ui_show_type_t outcome) {
    UiUpdate(outcome == UI_SHOW_OK);
}

void MainDialog::UiUpdateWrite(ui_show_type_t outcome) {
    const bool ok = outcome == UI_SHOW_OK;
    RunOnUiThread([this, ok] {
        m_btnUpdate->Enable(false);
        m_staticTextStatus->SetLabelText(window_words::UpdateEnded(ok));
        FitTexts(FitFor::Texts);
    });
}

void MainDialog::IdentityShown(const jobs::Identity& identity) {
    SetModelText(window_words::ModelLine(identity));
    SetSerialText(window_words::SerialLine(identity));
    SetVersionText(window_words::VersionLine(identity));
}

void MainDialog::RecordWritten(uint32_t release, const std::string& serial) {
    SetVersionText(window_words::VersionLineAfterUpdate(release));
    SetSerialText(window_words::SerialLineAfterUpdate(serial));
}

void MainDialog::StatusShown(jobs::Status status) { SetStatusText(window_words::Status(status)); }

void MainDialog::HintShown(const jobs::Hint& hint) { SetHintText(window_words::Hint(hint)); }

void MainDialog::Notify(const jobs::Notice& notice) {
    ShowMessageBoxForWorker(window_words::Notice(notice), _("Firmware Update"), wxOK | wxICON_INFORMATION);
}

void MainDialog::SetModelText(const wxString& text) {
    RunOnUiThread([this, text] { m_staticTextModel->SetLabelText(text); });
}

void MainDialog::SetVersionText(const wxString& text) {
    RunOnUiThread([this, text] { m_staticTextVersion->SetLabelText(text); });
}

void MainDialog::SetSerialText(const wxString& text) {
    RunOnUiThread([this, text] { m_staticTextSerial->SetLabelText(text); });
}

void MainDialog::SetStatusText(const wxString& text) {
    RunOnUiThread([this, text] {
        m_staticTextStatus->SetLabelText(text);
        FitTexts(FitFor::Texts);
    });
}

void MainDialog::SetHintText(const wxString& text) {
    RunOnUiThread([this, text] {
        m_staticTextHint->SetLabelText(text);
        FitTexts(FitFor::Texts);
    });
}

void MainDialog::SetGaugeRange(int range) {
    RunOnUiThread([this, range] { m_gaugeProgress->SetRange(range); });
}

void MainDialog::SetGaugeValue(int value) {
    RunOnUiThread([this, value] { m_gaugeProgress->SetValue(value); });
}

void MainDialog::FitTexts(FitFor why) {
    if (m_fitting) return;  // the size set below comes back as a size event
    m_fitting = true;
    std::vector<std::pair<const char*, WrappedText*>> lines;
    for (auto [name, line] : {std::pair<const char*, wxStaticText*>{"status", m_staticTextStatus}, {"hint", m_staticTextHint}})
        // A line put in their place (a test's recording label) keeps its size.
        if (auto* text = dynamic_cast<WrappedText*>(line); text && text->GetContainingSizer())
            lines.emplace_back(name, text);

    // The width the column beside the buttons has, with no text asking for
    // more than its least size: the window's width decides, never a text.
    for (auto& [name, text] : lines) text->Unfit();
    Layout();
    for (auto& [name, text] : lines) {
        wxSizer* column = text->GetContainingSizer();
        const wxSizerItem* item = column->GetItem(text);
        int width = column->GetSize().GetWidth();
        if (item->GetFlag() & wxLEFT) width -= item->GetBorder();
        if (item->GetFlag() & wxRIGHT) width -= item->GetBorder();
        text->FitToWidth(width);
    }

    // The height the wrapped lines need: a text change gives back what a
    // longer text took; a resize by the user only grows the window when
    // a line would otherwise be cut off.
    const int needed = std::max(ClientToWindowSize(GetSizer()->CalcMin()).GetHeight(), GetMinSize().GetHeight());
    const int height = why == FitFor::Texts ? needed : std::max(needed, GetSize().GetHeight());
    if (height != GetSize().GetHeight()) SetSize(GetSize().GetWidth(), height);
    Layout();
    m_fittedWidth = GetClientSize().GetWidth();
    m_fitting = false;
    layout_report::Write(*this, lines);
}

void MainDialog::OnSize(wxSizeEvent& event) {
    // A new width wraps the lines anew.
    if (GetClientSize().GetWidth() != m_fittedWidth) FitTexts(FitFor::Resize);
    event.Skip();  // the dialog's own handling lays it out
}

bool MainDialog::AskDowngrade() {
    m_updateAnswered = false;
    wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ID_SHOW_UPDATE_OR_NOT));
    // The dialog's destructor holds the interface thread while it waits for
    // the worker, so the wait must also end on the stop request.
    while (!m_updateAnswered) {
        if (thread_stop) return false;
        SA_SLEEP(ui_thread::kAnswerPollMs);
    }
    return m_updateAnswer;
}

void MainDialog::JobFinished() {
    wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ID_THREAD_DONE));
}

bool MainDialog::WorkerAttached() {
    wxCriticalSectionLocker lock(m_pThreadCS);
    return m_pThread != nullptr;
}

bool MainDialog::UpdateRunning() {
    // m_threadJob is written only by StartWorker, on this thread, before the
    // worker starts.
    return WorkerAttached() && m_threadJob == JOB_UPDATE;
}

void MainDialog::JoinWorker() {
    if (!m_worker) return;
    // Its job has ended (the worker has detached itself): the thread is at
    // its end, so the wait is short.
    m_worker->Wait(wxTHREAD_WAIT_BLOCK);
    delete m_worker;
    m_worker = nullptr;
}

bool MainDialog::StartWorker(int job) {
    JoinWorker();
    m_threadJob = job;
    thread_stop = false;
    auto* worker = new MyThread(this);
    {
        // Attached before it runs, so that its detach cannot come first.
        wxCriticalSectionLocker lock(m_pThreadCS);
        m_pThread = worker;
    }
    if (worker->Run() == wxTHREAD_NO_ERROR) {
        m_worker = worker;
        return true;
    }
    wxLogError("Can't create the thread!");
    delete worker;  // never ran
    {
        wxCriticalSectionLocker lock(m_pThreadCS);
        m_pThread = nullptr;
    }
    return false;
}

void MainDialog::OnBtnsearchButtonClicked(wxCommandEvent&) {
    // One worker at a time; the running job ends with the buttons it needs.
    if (WorkerAttached()) return;
    sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
    StartWorker(JOB_CONNECT);
}

void MainDialog::OnBtnupdateButtonClicked(wxCommandEvent&) {
    // One worker at a time; the running job ends with the buttons it needs.
    if (WorkerAttached()) return;
    StartWorker(JOB_UPDATE);
}

void MainDialog::OnThreadCompletion(wxThreadEvent&) {
    DebugOutput(wxT("MYFRAME: MyThread exited!\n"));
}

void MainDialog::OnShowUpdateOrNot(wxThreadEvent&) {
    const int answer = wxMessageBox(_("Firmware in Adapter is newer version, Are you really want to write to this old version?"),
                                    _("Confirm"), wxYES_NO | wxCANCEL, nullptr);
    // The worker reads the answer only after it sees the mark.
    m_updateAnswer = answer == wxYES;
    m_updateAnswered = true;
}

void MainDialog::OnCloseWindow(wxCloseEvent& event) {
    // Closing stops the worker; in the middle of an update that leaves the
    // adapter without a working application, so it is never done by accident.
    if (event.CanVeto() && UpdateRunning()) {
        const int answer = wxMessageBox(
            _("The firmware update is still running. If you close now, the adapter is left without "
              "working firmware until you run Search and Update FW again.\n\nStop the update and close?"),
            _("Firmware Update"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this);
        if (answer != wxYES) {
            event.Veto();
            return;
        }
    }
    event.Skip();  // the dialog's own handling ends the modal loop
}
