#include "app/window/main_dialog.h"

#include <algorithm>
#include <initializer_list>

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"
#include "app/window/accessibility.h"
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
    // Hidden for good, so out of what screen readers see too. The column
    // they were in keeps no room: a taller window gives its extra height
    // below the lines and the gauge, and the gauge widens with the window.
    for (wxWindow* hidden : std::initializer_list<wxWindow*>{m_checkBoxForceApp, m_checkBoxForceBoot,
                                                             m_checkBoxUsbTest, m_nbExpert, m_nbAVTV})
        accessibility::Hide(*hidden);
    GetSizer()->GetItem(size_t{1})->SetProportion(0);
    wxSizer* info = m_gaugeProgress->GetContainingSizer();
    info->GetItem(size_t{0})->SetProportion(0);
    info->GetItem(m_gaugeProgress)->SetFlag(wxALL | wxEXPAND);

    // What screen readers read: the gauge by name, the lines that change as
    // they change, the identity lines by what they show.
    accessibility::SetName(*m_gaugeProgress, _("Update progress"));
    accessibility::MarkLive(*m_staticTextStatus);
    accessibility::MarkLive(*m_staticTextHint);
    SetIdentityLine(m_staticTextModel, _("Model"), m_staticTextModel->GetLabelText());
    SetIdentityLine(m_staticTextVersion, _("Version"), m_staticTextVersion->GetLabelText());
    SetIdentityLine(m_staticTextSerial, _("Serial ID"), m_staticTextSerial->GetLabelText());
    Bind(wxEVT_SHOW, &MainDialog::OnShow, this);

    m_pThread = nullptr;
    m_threadJob = JOB_CONNECT;  // until a button picks the job

    SetTitle(wxString::Format(_("%s %s Firmware Update Tools V%d.%d.%d"), wxT("Torva"), wxT("Ramsel-Q"),
                              SA_TOOL_VER_MAJOR, SA_TOOL_VER_MINOR, SA_TOOL_VER_PATCH));

    // A test release says so from the start; the title stays the tool's.
    if (SA_TOOL_RELEASE_IS_TEST)
        m_staticTextHint->SetLabelText(
            wxString::Format(_("Firmware release %s (test release: for the simulated adapter only)"),
                             sa_release_text(SA_TOOL_RELEASE_VER)));
    for (wxStaticText* line : {m_staticTextStatus, m_staticTextHint}) {
        accessibility::LabelsNothing(*line);
        accessibility::SetName(*line, line->GetLabelText());
    }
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
        SetLine(m_staticTextStatus, window_words::UpdateEnded(ok));
    });
}

wxString MainDialog::IdentityName(const wxString& what, const wxString& shown) {
    wxString value = shown.AfterFirst(':');
    value.Trim(false).Trim(true);
    return value.empty() ? what : what + wxT(": ") + value;
}

void MainDialog::SetIdentityLine(wxStaticText* line, const wxString& what, const wxString& text) {
    line->SetLabelText(text);
    accessibility::SetName(*line, IdentityName(what, text));
}

void MainDialog::SetLine(wxStaticText* line, const wxString& text) {
    line->SetLabelText(text);
    FitTexts(FitFor::Texts);
    // Read as set, not as wrapped; and read out as it changes.
    accessibility::LabelsNothing(*line);
    accessibility::SetName(*line, text);
    accessibility::Announce(*line, text);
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

void MainDialog::StepBegins(jobs::Step step) {
    const wxString words = window_words::StepHint(step);
    if (!words.empty()) SetHintText(words);
}

void MainDialog::Notify(const jobs::Notice& notice) {
    ShowMessageBoxForWorker(window_words::Notice(notice), _("Firmware Update"), wxOK | wxICON_INFORMATION);
}

void MainDialog::SetModelText(const wxString& text) {
    RunOnUiThread([this, text] { SetIdentityLine(m_staticTextModel, _("Model"), text); });
}

void MainDialog::SetVersionText(const wxString& text) {
    RunOnUiThread([this, text] { SetIdentityLine(m_staticTextVersion, _("Version"), text); });
}

void MainDialog::SetSerialText(const wxString& text) {
    RunOnUiThread([this, text] { SetIdentityLine(m_staticTextSerial, _("Serial ID"), text); });
}

void MainDialog::SetStatusText(const wxString& text) {
    RunOnUiThread([this, text] { SetLine(m_staticTextStatus, text); });
}

void MainDialog::SetHintText(const wxString& text) {
    RunOnUiThread([this, text] { SetLine(m_staticTextHint, text); });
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
    // A window manager may size the window narrower than its least width
    // at first; the lines still wrap at the column's least width, never at
    // a letter a line.
    const int least = m_gaugeProgress->GetMinSize().GetWidth();
    for (auto& [name, text] : lines) {
        wxSizer* column = text->GetContainingSizer();
        const wxSizerItem* item = column->GetItem(text);
        int width = column->GetSize().GetWidth();
        if (item->GetFlag() & wxLEFT) width -= item->GetBorder();
        if (item->GetFlag() & wxRIGHT) width -= item->GetBorder();
        text->FitToWidth(std::max(width, least));
    }

    // The client height the wrapped lines need: a text change gives back
    // what a longer text took, down to the user's height; a resize by the
    // user only grows the window when a line would otherwise be cut off.
    // Client sizes, since the frame's is the window manager's to add.
    const int needed =
        std::max(GetSizer()->CalcMin().GetHeight(), WindowToClientSize(GetMinSize()).GetHeight());
    const int current = GetClientSize().GetHeight();
    const int height = why == FitFor::Texts ? std::max(needed, m_userHeight) : std::max(needed, current);
    if (height != current) {
        m_askedHeights[m_nextAsked++ % m_askedHeights.size()] = height;
        SetClientSize(GetClientSize().GetWidth(), height);
    }
    Layout();
    m_fittedWidth = GetClientSize().GetWidth();
    m_fitting = false;
    layout_report::Write(*this, m_gaugeProgress, lines);
}

bool MainDialog::AskedFor(int client_height) const {
    return std::find(m_askedHeights.begin(), m_askedHeights.end(), client_height) != m_askedHeights.end();
}

void MainDialog::OnSize(wxSizeEvent& event) {
    const int height = GetClientSize().GetHeight();
    if (!m_fitting && IsShown() && !AskedFor(height)) m_userHeight = height;
    // A new width wraps the lines anew; a new height may cut a line off.
    if (GetClientSize().GetWidth() != m_fittedWidth || height < GetSizer()->CalcMin().GetHeight())
        FitTexts(FitFor::Resize);
    event.Skip();  // the dialog's own handling lays it out
}

void MainDialog::OnShow(wxShowEvent& event) {
    // The window manager's frame is known only once the window is shown:
    // the client the lines need is asked for again, within that frame.
    if (event.IsShown()) CallAfter([this] { FitTexts(FitFor::Texts); });
    event.Skip();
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
    // Every change the job made is in (this event came after them): the
    // focus is never left on a disabled button, where no key reaches it.
    wxButton* next = m_btnUpdate->IsEnabled() ? m_btnUpdate : m_btnSearch;
    if (next->IsEnabled()) next->SetFocus();
}

void MainDialog::OnShowUpdateOrNot(wxThreadEvent&) {
    // No is the default: Enter must never write an older release.
    const int answer = wxMessageBox(_("Firmware in Adapter is newer version, Are you really want to write to this old version?"),
                                    _("Confirm"), wxYES_NO | wxCANCEL | wxNO_DEFAULT, nullptr);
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
