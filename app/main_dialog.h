// The main dialog: owns the worker thread and closes the adapter at the end.
#pragma once

#include <atomic>
#include <functional>

#include <hidapi/hidapi.h>
#include <wx/thread.h>

#include "app/main_dialog_base.h"

class MyThread;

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

// Jobs of the worker thread.
enum {
    JOB_CONNECT = 3,
    JOB_UPDATE = 4,
};

// Results of SearchDevice.
enum {
    SEARCH_FAILED = 0,         // no adapter, the wrong one, a failed read or an unusable link
    SEARCH_READY = 1,          // identified; Update FW is offered
    SEARCH_ADAPTER_NEWER = 2,  // the adapter carries a newer release: ask before offering it
};

// Closes *dev if open (and nulls it), then shuts the HID library down;
// returns hid_exit's result.
int sa_close(hid_device** dev);

class MainDialog : public MainDialogBaseClass {
public:
    explicit MainDialog(wxWindow* parent);
    ~MainDialog() override;

    // Finds, opens and identifies the adapter, fills the Model, Version and
    // Serial lines and sets the update flags; returns a SEARCH_* result.
    // Runs on the worker: every change to the dialog goes through the setters
    // below.
    virtual int SearchDevice(bool withLinkCheck);

    // Interface state. Safe from the worker: see app/ui_thread.h.
    void UiUpdate(bool on);
    void UiSearch(bool on);
    virtual void UiUpdateConnect(ui_show_type_t outcome);
    virtual void UiUpdateWrite(ui_show_type_t outcome);
    // Version and Serial lines from the system configuration record, after
    // the update has rewritten it.
    void UiUpdateEepromSysCfg();

    // Label and gauge setters for the worker's jobs; same rules as above.
    void SetModelText(const wxString& text);
    void SetVersionText(const wxString& text);
    void SetSerialText(const wxString& text);
    void SetStatusText(const wxString& text);
    void SetHintText(const wxString& text);
    void SetGaugeRange(int range);
    void SetGaugeValue(int value);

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

    void OnBtnsearchButtonClicked(wxCommandEvent& event) override;
    // Starts the update job (app/update_job.cpp).
    void OnBtnupdateButtonClicked(wxCommandEvent& event) override;

    virtual void OnShowUpdateOrNot(wxThreadEvent& event);
    void OnThreadCompletion(wxThreadEvent& event);
    // Asks before a close stops a running update; passes the close on
    // otherwise.
    void OnCloseWindow(wxCloseEvent& event);

    // Attaches a new worker for job and starts it; false (and logged) if it
    // could not be started. The caller has made sure none is attached.
    bool StartWorker(int job);
    bool WorkerAttached();
    bool UpdateRunning();

    // m_pThread is shared with the worker, whose destructor clears it.
    wxCriticalSection m_pThreadCS;
    MyThread* m_pThread;
    int m_threadJob;
    std::atomic<bool> m_updateAnswer;
    std::atomic<bool> m_updateAnswered;
    // Hint the search leaves for the connect job to show: why a failed search
    // found nothing to offer, or, when the update is offered, that the
    // adapter's record shows an unfinished update; often empty. Worker only.
    wxString m_searchHint;
    // Shown instead when the user declines the older release that would
    // complete it (Update FW then stays off).
    wxString m_searchHintDeclined;

    wxDECLARE_EVENT_TABLE();
};
