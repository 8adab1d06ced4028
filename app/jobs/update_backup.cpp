// The update job's backup of the user's settings (app/files/settings_backup.h),
// taken before its first write.
#include <ctime>
#include <string>

#include <wx/defs.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/msg_log.h"
#include "adapter/sys_cfg_record.h"
#include "app/files/settings_backup.h"
#include "app/files/state_folder.h"
#include "app/jobs/update_backup.h"

namespace {
constexpr const char* kCaption = "Settings backup";
}  // namespace

namespace jobs {

bool BackUpSettings(Updated& u, settings_backup::Snapshot& snap) {
    u.backup_problem.clear();
    u.backup_file.clear();
    if (settings_backup::Capture(pHidDevice, snap) < 0) {
        my_wxMessageBox(wxT("the adapter's settings could not be read; nothing was written"), kCaption,
                        wxICON_ERROR);
        return false;
    }
    // The search's copy names the adapter as the dialog shows it: the
    // defaults' 000000000000 when its record was not sound.
    const std::string serial = sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string();
    const settings_backup::File file =
        settings_backup::Pack(snap, serial, sa_cfg.bootVer, static_cast<int64_t>(std::time(nullptr)));
    std::string why;
    const std::filesystem::path saved =
        settings_backup::Save(settings_backup::Directory(), file, why,
                              settings_backup::FolderFor(file, sa_hid_usb_serial(), sa_hid_location()));
    if (saved.empty()) {
        // The user asked for the update; losing the backup is no reason to refuse it.
        u.backup_problem = why;
        my_wxMessageBox(wxT("Settings backup could not be saved: ") + wxString::FromUTF8(why), kCaption,
                        wxICON_ERROR);
        return true;
    }
    u.backup_file = state_folder::Utf8(saved);
    my_wxMessageBox(wxT("saved to ") + wxString(saved.c_str(), *wxConvFileName), kCaption, wxICON_INFORMATION);
    return true;
}

}  // namespace jobs
