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
#include "app/jobs/jobs.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace {

wxString JobName(int job) { return job == JOB_CONNECT ? wxT("Search") : wxT("Update FW"); }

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


void LogJobStarted(int job) {
    if (!pFullLogFile) return;
    wxString text = wxT("started");
    if (job == JOB_CONNECT) {
        text += wxT(" (tool ") + wxString(sa_tool_version_text()) + wxT(", firmware release ") +
                wxString(sa_tool_release_text()) + wxT(")");
    } else {
        // What the search found and decided.
        text += wxT(": writing ") + PartsToWriteText() + wxT(" of release ") + wxString(sa_tool_release_text()) +
                wxT("; ") + Adapter() + Bootloader();
    }
    my_wxMessageBox(text, JobName(job), wxICON_INFORMATION);
}

void LogJobEnded(int job, bool succeeded) {
    if (!pFullLogFile) return;
    wxString text = wxT("ended: ");
    long style = wxICON_INFORMATION;
    if (job == JOB_CONNECT) {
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


// Ends an update that could not take the adapter: why on the hint line,
// nothing sent to it. What the search found may be out of date once the
// other tool is done: Update FW stays off until a new search.
int Refused(int job, jobs::Reporter& r, const wxString& why) {
    my_wxMessageBox(why, JobName(job), wxICON_ERROR);
    r.HintLine(why);
    r.UpdateEnded(false);
    return -1;
}

}  // namespace

namespace jobs {

int Run(int job, Reporter& r, writer_lock::Lock& lock, Found& found, Updated& updated, const Target& target) {
    LogJobStarted(job);
    int result;
    if (job == JOB_CONNECT) {
        result = Connect(r, found, &lock, target);
    } else if (pHidDevice && !lock.Take(sa_hid_location())) {
        // Nothing is sent: the adapter stays as the other tool leaves it.
        result = Refused(job, r, wxString::FromUTF8(lock.Why()));
        updated = Updated{};
        updated.locked_out = true;
        updated.status = wxT("Update Fail");
        updated.hint = wxString::FromUTF8(lock.Why());
    } else {
        result = Update(r, updated);
    }
    r.JobFinished();
    LogJobEnded(job, result == 0);
    return result;
}

}  // namespace jobs
