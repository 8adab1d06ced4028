// The worker thread: runs one job (connect or update) for the main dialog and
// reports back only through the dialog's interface-state functions, its
// label setters and its thread events (see app/ui_thread.h).
//
// The worker is detached and deletes itself when its job returns; its
// destructor detaches it from the dialog. The dialog's destructor waits for
// that, so the worker may rely on the dialog staying alive while it runs.
#pragma once

#include <cstdint>

#include <wx/string.h>
#include <wx/thread.h>

class MainDialog;

class MyThread : public wxThread {
public:
    explicit MyThread(MainDialog* handler);
    ~MyThread() override;

protected:
    ExitCode Entry() override;

    // Search, identify the adapter and offer (or not) the update.
    virtual ExitCode Entry_Connect();
    // Write the firmware the search asked for.
    virtual ExitCode Entry_Update();
    // Asks the user, through the dialog, whether firmware older than the
    // adapter's may be written; true for Yes. A stop request counts as No.
    virtual bool ShowFirmwareUpdateConfirm();
    // Writes one stored (enciphered) image and proves it by its checksum;
    // 0 on success, -1 otherwise.
    virtual int WriteAesFwImgCommon(const unsigned char* data, uint32_t size, uint32_t checksum);
    // Reads the adapter's settings and saves them (app/update_backup.cpp);
    // false when they could not be read. A backup that cannot be stored
    // leaves its reason in m_backupProblem, and the update goes on.
    virtual bool BackUpSettings();

    // Ends a job that could not take the adapter (app/writer_lock.h): why on
    // the hint line, nothing sent to any adapter.
    ExitCode Refused(int job, const wxString& why);

    // Queues a thread event without payload to the dialog.
    void QueueToDialog(int id);
    // A job's result as the thread's exit code.
    static ExitCode ExitCodeOf(int result) { return reinterpret_cast<ExitCode>(static_cast<wxIntPtr>(result)); }

    MainDialog* m_pHandler;
    int m_step;
    // For the hint line after the update; empty when the backup was saved.
    wxString m_backupProblem;
};
