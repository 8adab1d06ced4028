// The Run of every job: the writers' lock, and one support-log line as the
// job starts and one as it ends (the job, the adapter's serial and releases
// as far as they are known, and the result). The end line is flushed, so the
// record is on disk while the tool stays open. No lines while the log is
// closed.
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/msg_log.h"
#include "adapter/sys_cfg_record.h"
#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace {

enum class Job { Search, Update };

wxString JobName(Job job) { return job == Job::Search ? wxT("Search") : wxT("Update FW"); }

wxString Adapter() {
    return wxT("adapter serial ") + sa_eeprom_serial_text(sa_eeprom_sys_cfg) + wxT(", release ") +
           wxString(sa_release_text(sa_eeprom_sys_cfg.release_ver));
}

// The configuration the search read; an update may have renewed the
// bootloader since.
wxString Bootloader() { return wxT(", bootloader ") + wxString(jobs::BootText(sa_cfg.bootVer)); }

wxString PartsToWriteText() {
    const std::vector<std::string> parts = jobs::PartsToWrite();
    if (parts.empty()) return wxT("nothing");
    wxString text = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) text += wxT(" and ") + wxString(parts[i]);
    return text;
}


void LogJobStarted(Job job) {
    if (!pFullLogFile) return;
    wxString text = wxT("started");
    if (job == Job::Search) {
        text += wxT(" (tool ") + wxString(sa_tool_version_text()) + wxT(", firmware release ") +
                wxString(sa_tool_release_text()) + wxT(")");
    } else {
        // What the search found and decided.
        text += wxT(": writing ") + PartsToWriteText() + wxT(" of release ") + wxString(sa_tool_release_text()) +
                wxT("; ") + Adapter() + Bootloader();
    }
    my_wxMessageBox(text, JobName(job), wxICON_INFORMATION);
}

void LogJobEnded(Job job, bool succeeded) {
    if (!pFullLogFile) return;
    wxString text = wxT("ended: ");
    long style = wxICON_INFORMATION;
    if (job == Job::Search) {
        if (!pHidDevice) {
            text += wxT("no adapter opened");
        } else {
            // On a failed search the record may not have been read: the lines
            // above say how far the search came.
            text += (succeeded ? wxT("Update FW offered; ") : wxT("Update FW not offered; ")) + Adapter() +
                    Bootloader();
        }
    } else if (succeeded) {
        text += wxT("done; ") + Adapter();
    } else {
        // What the adapter now holds is not known: the lines above say which
        // step failed.
        text += wxT("failed; adapter serial ") + sa_eeprom_serial_text(sa_eeprom_sys_cfg);
        style = wxICON_ERROR;
    }
    my_wxMessageBox(text, JobName(job), style);
    my_msg_out_flush();
}


}  // namespace

namespace jobs {

int RunSearch(Reporter& r, writer_lock::Lock& lock, Found& found, const Target& target) {
    LogJobStarted(Job::Search);
    const int result = Connect(r, found, &lock, target);
    r.JobFinished();
    LogJobEnded(Job::Search, result == 0);
    return result;
}

int RunUpdate(Reporter& r, writer_lock::Lock& lock, Updated& updated) {
    LogJobStarted(Job::Update);
    int result;
    if (pHidDevice && !lock.Take(sa_hid_location())) {
        // Nothing is sent: the adapter stays as the other tool leaves it.
        // What the search found may be out of date once the other tool is
        // done: Update FW stays off until a new search.
        my_wxMessageBox(wxString::FromUTF8(lock.Why()), JobName(Job::Update), wxICON_ERROR);
        updated = Updated{};
        updated.outcome = UpdateOutcome::LockedOut;
        updated.locked_out = true;
        updated.hint.kind = lock.Busy() ? Hint::Kind::Busy : Hint::Kind::LockFailed;
        updated.hint.reason = lock.Why();
        r.HintShown(updated.hint);
        r.UpdateEnded(false);
        result = -1;
    } else {
        result = Update(r, updated);
    }
    r.JobFinished();
    LogJobEnded(Job::Update, result == 0);
    return result;
}

}  // namespace jobs
