// The update job: writes the firmware release the tool carries, as the search
// decided (bootloader-updater image and reboot first when the bootloader is
// too old, then the application image), records what it installed and puts
// the lens table and the expert settings right. Everything the user sees goes
// through the Reporter; the job never waits for the user.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <wx/defs.h>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/expert_record.h"
#include "adapter/globals.h"
#include "adapter/lens_table.h"
#include "adapter/link.h"
#include "adapter/msg_log.h"
#include "adapter/record_write.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"
#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "app/jobs/test_release_gate.h"
#include "app/jobs/update_backup.h"
#include "firmware/fw_write.h"
#include "firmware/images.h"
#include "firmware/release.h"

namespace {

// The adapter needs this long after each record write and around the reboot.
constexpr unsigned kPauseMs = 100;

constexpr uint8_t kFlagsInstallUpdater = SA_EEPROM_SYS_CFG_INSTALL_UPDATER;
constexpr uint8_t kFwStateAppPending = SA_EEPROM_SYS_CFG_APP_PENDING;
constexpr uint8_t kFwStateDone = SA_EEPROM_SYS_CFG_APP_WRITTEN;

// Check results of the lens table and the expert record.
constexpr int kCheckWriteBack = 1;
constexpr int kCheckReinit = 2;

// Steps of the gauge.
constexpr int kBootloaderSteps = 4;
constexpr int kApplicationSteps = 2;

// The records by the names the support log gives them.
constexpr const char* kSysCfgName = "system configuration record";
constexpr const char* kLensTableName = "lens table";
constexpr const char* kExpertName = "expert settings record";

// Writes the system record as it stands in memory, but with release and the
// extra flags for this one write only; memory keeps its own values.
std::function<int(hid_device*)> SysCfgWrite(uint32_t release, uint8_t extra_flags = 0) {
    return [release, extra_flags](hid_device* dev) {
        const uint32_t kept_release = sa_eeprom_sys_cfg.release_ver;
        const uint8_t kept_flags = sa_eeprom_sys_cfg.flags;
        sa_eeprom_sys_cfg.release_ver = release;
        sa_eeprom_sys_cfg.flags |= extra_flags;
        const int res = sa_eeprom_sys_cfg_write(dev);
        sa_eeprom_sys_cfg.release_ver = kept_release;
        sa_eeprom_sys_cfg.flags = kept_flags;
        return res;
    };
}

// Each write is followed by the adapter's commit pause and a read-back.
int WriteSysCfg(uint32_t release, uint8_t extra_flags = 0) {
    return sa_eeprom_write_verified(pHidDevice, kSysCfgName, SysCfgWrite(release, extra_flags),
                                    sa_eeprom_sys_cfg_verify);
}
int WriteLensTable(int (*write)(hid_device*)) {
    return sa_eeprom_write_verified(pHidDevice, kLensTableName, write, sa_eeprom_lens_info_verify);
}
int WriteExpert() {
    return sa_eeprom_write_verified(pHidDevice, kExpertName, sa_eeprom_expert_write, sa_eeprom_expert_verify);
}

// Whether the adapter behind dev is the one whose settings were held before
// the first write: its record as this tool left it, and its lens table and
// expert settings byte for byte as they were read. Reads only, into copies
// of its own.
sa_adapter_check_t SameAdapterAs(const settings_backup::Snapshot& held) {
    return [&held](hid_device* dev) {
        const int same_record = sa_eeprom_sys_cfg_same_adapter(dev);
        if (same_record != 1) return same_record;
        settings_backup::Snapshot now;
        if (const int res = eeprom::read_record(dev, now.lens, eeprom::kLensInfoAddr); res < 0) return res;
        if (const int res = eeprom::read_record(dev, now.expert, eeprom::kExpertAddr); res < 0) return res;
        const bool same = std::memcmp(&now.lens, &held.lens, sizeof now.lens) == 0 &&
                          std::memcmp(&now.expert, &held.expert, sizeof now.expert) == 0;
        if (!same)
            my_wxMessageBox(wxT("an adapter carries the record written, but not the settings of the one searched"),
                            wxT("Reconnect"), wxICON_ERROR);
        return same ? 1 : 0;
    };
}

}  // namespace

namespace jobs {


int StepsToWrite() {
    if (bootloader_need_update_by_bundle_fw) return kBootloaderSteps + (app_need_update ? kApplicationSteps : 0);
    return app_need_update ? kApplicationSteps : 0;
}

int Update(Reporter& r, Updated& u) {
    using Kind = Hint::Kind;
    u = Updated{};
    u.release_before = u.release_after = sa_eeprom_sys_cfg.release_ver;
    r.OfferUpdate(false);
    r.OfferSearch(false);
    // The part under way, for a failure to name; a failure of the link
    // within it is the transport's to tell.
    Step step_now = Step::None;
    const auto begin = [&r, &step_now](Step step, bool shown = true) {
        step_now = step;
        my_hid_clear_failure();
        if (shown) r.StepBegins(step);
    };
    my_hid_clear_failure();

    const auto hint = [&r, &u](Hint h) {
        u.hint = std::move(h);
        r.HintShown(u.hint);
    };
    // Update FW stays off until a search offers it again. A backup that could
    // not be saved is in the support log; the next attempt tries again.
    const auto ended = [&r, &u, &hint](UpdateOutcome outcome, Hint why) {
        u.stopped = thread_stop;
        u.outcome = u.stopped && outcome == UpdateOutcome::Failed ? UpdateOutcome::Stopped : outcome;
        hint(std::move(why));
        r.UpdateEnded(false);
        r.OfferSearch(true);
        return -1;
    };
    const auto failed = [&u, &ended, &step_now] {
        // Stopped (the window closes, or the terminal's Ctrl-C): the step is
        // no fault of the adapter's.
        if (thread_stop) return ended(UpdateOutcome::Stopped, Hint::Of(Kind::Failed));
        const TransportFailure& link = my_hid_last_failure();
        u.failed_step = step_now;
        u.unanswered = link.failed;
        u.reason = link.failed ? wxString(link.text).utf8_string() : std::string();
        return ended(UpdateOutcome::Failed,
                     Hint{.kind = Kind::Failed, .step = step_now, .reason = u.reason, .unanswered = u.unanswered});
    };
    const auto not_found_again = [&ended] {
        return ended(UpdateOutcome::NotFoundAgain, Hint::Of(Kind::NotFoundAgain));
    };
    const auto image_progress = [&r](unsigned sent, unsigned total) { r.ImageProgress(sent, total); };
    // A test release never reaches a real adapter: refused before the backup
    // and the record mark, nothing is written.
    if (test_release_gate::RefusesUpdate()) {
        u.refused_by_gate = true;
        return ended(UpdateOutcome::RefusedByGate, Hint::Of(Kind::RefusedByGate));
    }

    const int steps = StepsToWrite();
    if (steps == 0) {
        r.OfferUpdate(false);
        // Nothing to do is no success: the gauge stays as it is.
        return ended(UpdateOutcome::NothingToDo, Hint::Of(Kind::Failed));
    }

    int step = 0;
    r.StepsPlanned(steps);
    r.StepsDone(0);
    // The search's hint is about the adapter as it was; it ends with the job.
    r.HintShown(Hint{});
    const auto raise = [&r, &step] { r.StepsDone(++step); };

    const uint32_t found_release = sa_eeprom_sys_cfg.release_ver;
    sa_eeprom_sys_cfg.release_ver = SA_TOOL_RELEASE_VER;
    // On a downgrade every record write up to the reboot keeps the adapter's
    // newer release (an earlier, cut attempt left it there too): cut anywhere
    // before the install request is acted on, the next search asks again and
    // takes the bootloader path again.
    const uint32_t release_before_reboot =
        bootloader_need_update_by_bundle_fw && found_release > SA_TOOL_RELEASE_VER ? found_release : SA_TOOL_RELEASE_VER;

    // The install request belongs to the one record write before the reboot.
    // Found set, an earlier update stopped between that write and the one
    // after the reboot; every write of this job goes out without it. If that
    // reboot did install the updater (the bootloader now reports the version
    // this tool carries), its checksum was never recorded: record it now.
    if (sa_eeprom_sys_cfg.flags & kFlagsInstallUpdater) {
        sa_eeprom_sys_cfg.flags &= static_cast<uint8_t>(~kFlagsInstallUpdater);
        if (sa_cfg.bootVer == SA_BUNDLE_BOOT_VER) sa_eeprom_sys_cfg.boot_chksum = boot_AesImage_chksum;
    }

    if (!pHidDevice) {
        r.StatusShown(Status::NotConnected);
        return ended(UpdateOutcome::NoAdapter, Hint::Of(Kind::NoAdapter));
    }
    // The handle is the searched adapter's; if that adapter was unplugged
    // (perhaps for another one) since, the handle is dead.
    // (A stop request fails the check too; the job meets it further on.)
    if (sa_hid_still_there(pHidDevice) < 0 && !thread_stop) return not_found_again();
    // After its restart the adapter is looked for only where it was found,
    // and by the USB serial number the system listed for it.
    const std::string searched_at = sa_hid_location();
    const std::wstring searched_usb_serial = sa_hid_usb_serial();

    // Every image must fit before the first is written: an adapter that takes
    // the updater but not the application would otherwise be left with no
    // application at all, on every retry.
    if (bootloader_need_update_by_bundle_fw && sa_fw_image_fits(blfw_AesImage_size) < 0) return failed();
    if (app_need_update && sa_fw_image_fits(fw_AesImage_size) < 0) return failed();

    // The user's settings are saved before the first write; an adapter whose
    // records cannot be read would fail the update anyway.
    begin(Step::Backup);
    settings_backup::Snapshot held;
    if (!BackUpSettings(u, held)) return failed();
    if (thread_stop) return failed();

    // Before the first flash write the record says the application is still
    // to come, so that a cut anywhere up to the record after the application
    // leaves a record the next search knows as unfinished, whatever the
    // adapter held before.
    sa_eeprom_sys_cfg.fw_state = kFwStateAppPending;
    begin(Step::Record, false);
    u.wrote = true;
    if (WriteSysCfg(release_before_reboot) < 0) return failed();
    u.release_after = release_before_reboot;

    if (bootloader_need_update_by_bundle_fw) {
        raise();
        begin(Step::Updater);
        if (sa_write_aes_fw_image(blfw_AesImage, blfw_AesImage_size, blfw_AesImage_chksum, image_progress) != 0)
            return failed();
        if (thread_stop) return failed();
        raise();
        bootloader_need_update_by_bundle_fw = false;
        SA_SLEEP(kPauseMs);
        begin(Step::Record, false);

        // The adapter installs the updater image at the reboot only when the
        // record asks for it; the request must not outlive this one write.
        // The request names the bootloader's checksum too: an adapter may
        // clear the request once it has acted on it, and an update cut off
        // before its next record write would otherwise never record it.
        sa_eeprom_sys_cfg.boot_chksum = boot_AesImage_chksum;
        if (WriteSysCfg(release_before_reboot, kFlagsInstallUpdater) < 0) return failed();
        u.release_after = release_before_reboot;
        begin(Step::Restart);

        // Whatever the system lists after the restart may be another adapter,
        // and neither the port nor what this tool wrote into the record is
        // unique (every adapter whose damaged record it replaced carries the
        // defaults' serial, another may be plugged into the same port): the
        // adapter is the one at the same USB port, with the same USB serial
        // number, that still carries what was written (the adapter may have
        // changed its own fields, such as the install request it has acted
        // on) and the user's settings as they were read before the first
        // write.
        if (sa_reboot_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, SA_REBOOT_GUARD,
                                SameAdapterAs(held), searched_at, searched_usb_serial) < 0)
            return not_found_again();
        // (A stop request ends the reconnect too: the record write below
        // meets it.)
        if (!thread_stop) {
            u.boot_after = sa_hid_reopened_config().bootVer;
            my_wxMessageBox(wxT("bootloader after the restart: ") + wxString(BootText(u.boot_after)),
                            wxT("Update FW"), wxICON_INFORMATION);
        }

        raise();
        begin(Step::Record, false);
        sa_eeprom_sys_cfg.flags &= static_cast<uint8_t>(~kFlagsInstallUpdater);
        sa_eeprom_sys_cfg.fw_state = app_need_update ? kFwStateAppPending : kFwStateDone;
        sa_eeprom_sys_cfg.boot_chksum = boot_AesImage_chksum;
        if (WriteSysCfg(SA_TOOL_RELEASE_VER) < 0) return failed();
        u.release_after = SA_TOOL_RELEASE_VER;
        raise();
        if (thread_stop) return failed();
    }

    if (app_need_update) {
        if (thread_stop) return failed();
        raise();
        begin(Step::Application);
        SA_SLEEP(kPauseMs);
        if (sa_write_aes_fw_image(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum, image_progress) != 0)
            return failed();
        if (thread_stop) return failed();

        app_need_update = false;
        // The image write refuses every sector size but 4096, so a zero here
        // means the configuration changed under us: record nothing.
        if (sa_cfg.fwSectorSize == 0) return failed();
        sa_eeprom_sys_cfg.app_ver = SA_TOOL_APP_VER;
        sa_eeprom_sys_cfg.fw_state = kFwStateDone;
        // Sectors the image occupies, a part sector counted whole.
        sa_eeprom_sys_cfg.app_sectors = static_cast<uint8_t>((fw_AesImage_size - 1) / sa_cfg.fwSectorSize + 1);
        sa_eeprom_sys_cfg.app_chksum = fw_AesImage_chksum;
        begin(Step::Record, false);
        u.final_record_sent = true;
        if (WriteSysCfg(SA_TOOL_RELEASE_VER) < 0) return failed();
        u.release_after = SA_TOOL_RELEASE_VER;

        begin(Step::Records);
        if (sa_eeprom_lens_info_read(pHidDevice) < 0) return failed();
        switch (sa_eeprom_lens_info_check()) {
            case kCheckWriteBack:
                if (WriteLensTable(sa_eeprom_lens_info_write) < 0) return failed();
                break;
            case kCheckReinit:
                if (WriteLensTable(sa_eeprom_lens_info_init) < 0) return failed();
                if (WriteLensTable(sa_eeprom_lens_info_write) < 0) return failed();
                break;
            default:
                break;
        }

        if (sa_eeprom_expert_read(pHidDevice) < 0) return failed();
        switch (sa_eeprom_expert_check()) {
            case kCheckWriteBack:
                if (WriteExpert() < 0) return failed();
                break;
            case kCheckReinit:
                // A re-initialised record goes out twice, a pause apart.
                sa_eeprom_expert_init();
                if (WriteExpert() < 0) return failed();
                if (WriteExpert() < 0) return failed();
                break;
            default:
                break;
        }
        raise();
    }

    r.RecordWritten(sa_eeprom_sys_cfg.release_ver, sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string());
    hint(u.backup_problem.empty() ? Hint::Of(Kind::Finished)
                                  : Hint::Of(Kind::BackupProblem, u.backup_problem));
    r.StepsDone(step);
    u.done = true;
    u.outcome = UpdateOutcome::Done;
    r.UpdateEnded(true);
    r.OfferSearch(true);
    return 0;
}

}  // namespace jobs
