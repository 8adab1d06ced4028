#include "app/window/my_thread.h"

#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "app/jobs/writer_lock.h"
#include "app/window/main_dialog.h"

MyThread::MyThread(MainDialog* handler) : wxThread(wxTHREAD_JOINABLE), m_pHandler(handler) {}

wxThread::ExitCode MyThread::Entry() {
    SetName(wxT("ramselq-worker"));
    // Written before the thread was started, never while it runs.
    const int job = m_pHandler->m_threadJob;
    // Held until the job has ended; a search takes it too, because its
    // exchanges would land between another tool's writes just the same.
    writer_lock::Lock lock;
    const int result = job == JOB_CONNECT ? jobs::RunSearch(*m_pHandler, lock, m_pHandler->m_found)
                                          : jobs::RunUpdate(*m_pHandler, lock, m_pHandler->m_updated);
    {
        // The dialog's destructor waits for exactly this; nothing here may
        // touch the dialog afterwards.
        wxCriticalSectionLocker attached(m_pHandler->m_pThreadCS);
        m_pHandler->m_pThread = nullptr;
    }
    return reinterpret_cast<ExitCode>(static_cast<wxIntPtr>(result));
}
