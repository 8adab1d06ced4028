// The worker thread: runs one job (app/jobs/search_job.h, app/jobs/update_job.h) for the main dialog,
// which is the job's Reporter, and holds the writers' lock while it runs.
//
// The worker detaches itself from the dialog (clears m_pThread) as the last
// thing its job does; the dialog waits for that before it goes, so the worker
// may rely on the dialog staying alive while it runs. The thread is joinable:
// the dialog joins and deletes it before the next worker starts and before
// the dialog goes, so that nothing of the thread (the toolkit's own clean-up
// as it ends included) outlives the dialog.
#pragma once

#include <wx/thread.h>

class MainDialog;

class MyThread : public wxThread {
public:
    explicit MyThread(MainDialog* handler);

protected:
    ExitCode Entry() override;

    MainDialog* m_pHandler;
};
