#include "app/my_thread.h"

#include <wx/event.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/msg_log.h"
#include "adapter/transport.h"
#include "app/main_dialog.h"
#include "app/support_log.h"
#include "app/ui_thread.h"
#include "app/writer_lock.h"
#include "firmware/fw_write.h"
#include "firmware/release.h"

MyThread::MyThread(MainDialog* handler) : wxThread(wxTHREAD_DETACHED), m_pHandler(handler), m_step(0) {}

void MyThread::QueueToDialog(int id) {
    wxQueueEvent(m_pHandler, new wxThreadEvent(wxEVT_THREAD, id));
}

MyThread::~MyThread() {
    // The dialog's destructor waits for exactly this; nothing here may touch
    // the dialog afterwards.
    wxCriticalSectionLocker lock(m_pHandler->m_pThreadCS);
    m_pHandler->m_pThread = nullptr;
}

wxThread::ExitCode MyThread::Entry() {
    SetName(wxT("ramselq-worker"));
    // Written before the thread was started, never while it runs.
    const int job = m_pHandler->m_threadJob;
    support_log::JobStarted(job);
    // Held until the job has ended; a search takes it too, because its
    // exchanges would land between another tool's writes just the same.
    const writer_lock::Lock lock;
    const ExitCode code = !lock.Held()            ? Refused(job, wxString::FromUTF8(lock.Why()))
                          : job == JOB_CONNECT ? Entry_Connect()
                                               : Entry_Update();
    support_log::JobEnded(job, code == ExitCodeOf(0));
    return code;
}

wxThread::ExitCode MyThread::Entry_Connect() {
    const int result = m_pHandler->SearchDevice(true);
    bool ready = result == SEARCH_READY;
    bool declined = false;
    if (result == SEARCH_ADAPTER_NEWER) {
        // An unfinished update is shown while the user is asked.
        m_pHandler->SetHintText(m_pHandler->m_searchHint);
        if (ShowFirmwareUpdateConfirm()) {
            // A confirmed downgrade renews the bootloader side too, unless it
            // is exactly the bundle's own version.
            bootloader_need_update_by_bundle_fw = sa_cfg.bootVer != SA_BUNDLE_BOOT_VER;
            app_need_update = true;
            ready = true;
        } else {
            declined = true;
        }
    }
    // A search that offers nothing may still say why; one that was offered
    // an update the user then declined says what is left to do, if anything.
    m_pHandler->SetHintText(ready || result == SEARCH_FAILED ? m_pHandler->m_searchHint
                            : declined                       ? m_pHandler->m_searchHintDeclined
                                                             : wxString());
    m_pHandler->UiUpdateConnect(ready ? UI_SHOW_OK : UI_SHOW_FAIL);
    QueueToDialog(ID_THREAD_DONE);
    return ExitCodeOf(ready ? 0 : -1);
}

// Entry_Update is in app/update_job.cpp.

wxThread::ExitCode MyThread::Refused(int job, const wxString& why) {
    my_wxMessageBox(why, job == JOB_CONNECT ? wxT("Search") : wxT("Update FW"), wxICON_ERROR);
    m_pHandler->SetHintText(why);
    if (job == JOB_CONNECT) {
        m_pHandler->SetStatusText(wxT("Unable To Connect to Device"));
        m_pHandler->UiUpdateConnect(UI_SHOW_FAIL);
    } else {
        // What the search found may be out of date once the other tool is done.
        m_pHandler->UiUpdateWrite(UI_SHOW_FAIL);
    }
    QueueToDialog(ID_THREAD_DONE);
    return ExitCodeOf(-1);
}

bool MyThread::ShowFirmwareUpdateConfirm() {
    m_pHandler->m_updateAnswered = false;
    QueueToDialog(ID_SHOW_UPDATE_OR_NOT);
    // The dialog's destructor holds the interface thread while it waits for
    // this thread, so the wait must also end on the stop request.
    while (!m_pHandler->m_updateAnswered) {
        if (thread_stop) return false;
        SA_SLEEP(ui_thread::kAnswerPollMs);
    }
    return m_pHandler->m_updateAnswer;
}

int MyThread::WriteAesFwImgCommon(const unsigned char* data, uint32_t size, uint32_t checksum) {
    return sa_write_aes_fw_image(data, size, checksum);
}
