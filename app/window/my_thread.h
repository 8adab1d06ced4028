// The worker thread: runs one job (app/jobs/jobs.h) for the main dialog,
// which is the job's Reporter, and holds the writers' lock while it runs.
//
// The worker is detached and deletes itself when its job returns; its
// destructor detaches it from the dialog. The dialog's destructor waits for
// that, so the worker may rely on the dialog staying alive while it runs.
#pragma once

#include <wx/thread.h>

class MainDialog;

class MyThread : public wxThread {
public:
    explicit MyThread(MainDialog* handler);
    ~MyThread() override;

protected:
    ExitCode Entry() override;

    MainDialog* m_pHandler;
};
