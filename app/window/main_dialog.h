// The window: start-up (app/window/main_app.h), the one dialog with Search
// and Update FW, and the worker thread that runs the jobs (app/jobs/search_job.h, app/jobs/update_job.h)
// for it. The dialog is the jobs' Reporter: what a job tells the user reaches
// the widgets on the interface thread (app/window/ui_thread.h). The dialog
// owns the worker and closes the adapter at the end.
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include <hidapi/hidapi.h>
#include <wx/thread.h>

#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "app/window/main_dialog_base.h"

class MyThread;

// The jobs of the worker thread.
enum {
    JOB_CONNECT = 3,
    JOB_UPDATE = 4,
};

// Outcome of a worker job; every value other than UI_SHOW_OK means failure.
enum ui_show_type_t : int {
    UI_SHOW_FAIL = 1,
    UI_SHOW_OK = 2,
};

// Thread events the worker queues to the dialog.
enum {
    ID_THREAD_DONE = 6000,
    ID_SHOW_UPDATE_OR_NOT = 6004,
};

// Closes *dev if open (and nulls it), then shuts the HID library down;
// returns hid_exit's result.
int sa_close(hid_device** dev);

class MainDialog : public MainDialogBaseClass, public jobs::Reporter {
public:
    explicit MainDialog(wxWindow* parent);
    ~MainDialog() override;

    // What the jobs tell the user (app/jobs/reporter.h), in the window's
    // words (app/window/window_words.h), through the setters below. The
    // gauge shows the steps; the hint line names each step as it begins,
    // until the update's end puts its own hint there. The image's blocks are
    // the terminal's.
    void IdentityShown(const jobs::Identity& identity) override;
    void RecordWritten(uint32_t release, const std::string& serial) override;
    void StatusShown(jobs::Status status) override;
    void HintShown(const jobs::Hint& hint) override;
    void OfferUpdate(bool offered) override { UiUpdate(offered); }
    void OfferSearch(bool offered) override { UiSearch(offered); }
    void UpdateEnded(bool done) override { UiUpdateWrite(done ? UI_SHOW_OK : UI_SHOW_FAIL); }
    void StepsPlanned(int steps) override { SetGaugeRange(steps); }
    void StepsDone(int steps) override { SetGaugeValue(steps); }
    void StepBegins(jobs::Step step) override;
    void ImageProgress(uint32_t, uint32_t) override {}
    // A box with caption "Firmware Update", shown for the worker.
    void Notify(const jobs::Notice& notice) override;
    void StatusLine(const wxString& text) { SetStatusText(text); }
    // Queues the question to the interface thread and waits for the answer,
    // or for thread_stop.
    bool AskDowngrade() override;
    // Queues ID_THREAD_DONE, after everything the job queued before.
    void JobFinished() override;

    // Interface state. Safe from the worker: see app/window/ui_thread.h.
    void UiUpdate(bool on);
    void UiSearch(bool on);
    virtual void UiUpdateConnect(ui_show_type_t outcome);
    virtual void UiUpdateWrite(ui_show_type_t outcome);

    // Label and gauge setters for the worker's jobs; same rules as above.
    void SetModelText(const wxString& text);
    void SetVersionText(const wxString& text);
    void SetSerialText(const wxString& text);
    void SetStatusText(const wxString& text);
    void SetHintText(const wxString& text);
    void SetGaugeRange(int range);
    void SetGaugeValue(int value);

    // What the hint line says while a step runs: the step's name, and where
    // the user must keep hands off, that too.
    // The name a screen reader reads for an identity line ("Model    : Torva
    // Ramsel-Q" is "Model: Torva Ramsel-Q"): what the line is, without the
    // spaces that align the lines on screen, and its value.
    static wxString IdentityName(const wxString& what, const wxString& shown);

    // Runs fn on the interface thread, in issue order (ui_thread::RunOnUiThread
    // with this dialog as owner). fn may use the dialog.
    void RunOnUiThread(std::function<void()> fn);
    // A message box with this dialog as parent, shown for the worker; blocks
    // until dismissed or until thread_stop (then ui_thread::kNoAnswer).
    int ShowMessageBoxForWorker(const wxString& text, const wxString& caption, long style);

protected:
    // The worker reads and writes the members below that it shares with the
    // dialog (the job, the question's answer, its own attachment).
    friend class MyThread;

// The jobs of the worker thread.
enum {
    JOB_CONNECT = 3,
    JOB_UPDATE = 4,
};

    void OnBtnsearchButtonClicked(wxCommandEvent& event) override;
    // Starts the update job (app/update_job.cpp).
    void OnBtnupdateButtonClicked(wxCommandEvent& event) override;

    virtual void OnShowUpdateOrNot(wxThreadEvent& event);
    // A job has ended: the keyboard focus goes to what comes next (Update FW
    // when a search offers it, else Search).
    void OnThreadCompletion(wxThreadEvent& event);
    // Asks before a close stops a running update; passes the close on
    // otherwise.
    void OnCloseWindow(wxCloseEvent& event);

    // Wraps the status and hint lines at the width the window gives them
    // (never narrower than the column's least width, whatever size a window
    // manager gives the window first) and sets the window's client height to
    // what they need, or to the height the user gave it if that is more
    // (Texts); a resize grows it only where a line would be cut off (Resize).
    // The width stays.
    enum class FitFor { Texts, Resize };
    void FitTexts(FitFor why);
    void OnSize(wxSizeEvent& event);
    // Once shown, with the window manager's frame in place: fitted again.
    void OnShow(wxShowEvent& event);
    // A client height the window was given that this dialog did not ask for
    // is the user's.
    bool AskedFor(int client_height) const;
    void SetIdentityLine(wxStaticText* line, const wxString& what, const wxString& text);
    // The status or hint line: its text, the window fitted to it, and what
    // screen readers are told.
    void SetLine(wxStaticText* line, const wxString& text);

    // Attaches a new worker for job and starts it; false (and logged) if it
    // could not be started. The caller has made sure none is attached.
    bool StartWorker(int job);
    bool WorkerAttached();
    bool UpdateRunning();

    // Joins and deletes the last worker started, if any; its job has ended.
    void JoinWorker();

    // m_pThread is shared with the worker, which clears it as its job ends.
    wxCriticalSection m_pThreadCS;
    MyThread* m_pThread;
    // The last worker started, still to be joined. Interface thread only.
    wxThread* m_worker = nullptr;
    int m_threadJob;
    // The client width the lines were last wrapped at; FitTexts is running.
    int m_fittedWidth = -1;
    bool m_fitting = false;
    // The client heights asked for last (the X server answers each in turn,
    // late), and the one the user gave the window (0: none).
    std::array<int, 8> m_askedHeights{};
    size_t m_nextAsked = 0;
    int m_userHeight = 0;
    std::atomic<bool> m_updateAnswer;
    std::atomic<bool> m_updateAnswered;
    // What the last jobs found and did. Worker only.
    jobs::Found m_found;
    jobs::Updated m_updated;

    wxDECLARE_EVENT_TABLE();
};
