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

namespace {

using Kind = Hint::Kind;

// Where the searched adapter was found: after its restart it is looked for
// only there, and by the USB serial number the system listed for it.
struct Place {
    std::string location;
    std::wstring usb_serial;
};

// The release every record write up to the restart carries. On a downgrade
// it keeps the adapter's newer release (an earlier, cut attempt left it there
// too): cut anywhere before the install request is acted on, the next search
// asks again and takes the bootloader path again.
uint32_t ReleaseBeforeRestart(uint32_t found_release) {
    return bootloader_need_update_by_bundle_fw && found_release > SA_TOOL_RELEASE_VER ? found_release
                                                                                       : SA_TOOL_RELEASE_VER;
}

// The install request belongs to the one record write before the reboot.
// Found set, an earlier update stopped between that write and the one after
// the reboot; every write of this job goes out without it. If that reboot
// did install the updater (the bootloader now reports the version this tool
// carries), its checksum was never recorded: record it now.
void ClearLeftoverInstallRequest() {
    if (sa_eeprom_sys_cfg.flags & kFlagsInstallUpdater) {
        sa_eeprom_sys_cfg.flags &= static_cast<uint8_t>(~kFlagsInstallUpdater);
        if (sa_cfg.bootVer == SA_BUNDLE_BOOT_VER) sa_eeprom_sys_cfg.boot_chksum = boot_AesImage_chksum;
    }
}

// Every image must fit before the first is written: an adapter that takes
// the updater but not the application would otherwise be left with no
// application at all, on every retry. Sends nothing.
bool ImagesFit() {
    if (bootloader_need_update_by_bundle_fw && sa_fw_image_fits(blfw_AesImage_size) < 0) return false;
    return !app_need_update || sa_fw_image_fits(fw_AesImage_size) >= 0;
}

// One update under way: the steps it takes, and its ends, which tell the
// faces and leave in u what it did. A step returns 0 to go on, or the job's
// result once it has ended the job.
class UpdateRun {
public:
    UpdateRun(Reporter& r, Updated& u) : r_(r), u_(u) {}

    void PlanSteps(int steps) {
        step_ = 0;
        r_.StepsPlanned(steps);
        r_.StepsDone(0);
        // The search's hint is about the adapter as it was; it ends with the job.
        r_.HintShown(Hint{});
    }

    // The ends; each returns the job's result. Update FW stays off until a
    // search offers it again. A backup that could not be saved is in the
    // support log; the next attempt tries again.
    int Ended(UpdateOutcome outcome, Hint why) {
        u_.stopped = thread_stop;
        u_.outcome = u_.stopped && outcome == UpdateOutcome::Failed ? UpdateOutcome::Stopped : outcome;
        ShowHint(std::move(why));
        r_.UpdateEnded(false);
        r_.OfferSearch(true);
        return -1;
    }
    int Failed() {
        // Stopped (the window closes, or the terminal's Ctrl-C): the step is
        // no fault of the adapter's.
        if (thread_stop) return Ended(UpdateOutcome::Stopped, Hint::Of(Kind::Failed));
        const TransportFailure& link = my_hid_last_failure();
        u_.failed_step = step_now_;
        u_.unanswered = link.failed;
        u_.reason = link.failed ? wxString(link.text).utf8_string() : std::string();
        return Ended(UpdateOutcome::Failed,
                     Hint{.kind = Kind::Failed, .step = step_now_, .reason = u_.reason, .unanswered = u_.unanswered});
    }
    int NotFoundAgain() { return Ended(UpdateOutcome::NotFoundAgain, Hint::Of(Kind::NotFoundAgain)); }
    int Done() {
        r_.RecordWritten(sa_eeprom_sys_cfg.release_ver, sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string());
        ShowHint(u_.backup_problem.empty() ? Hint::Of(Kind::Finished)
                                           : Hint::Of(Kind::BackupProblem, u_.backup_problem));
        r_.StepsDone(step_);
        u_.done = true;
        u_.outcome = UpdateOutcome::Done;
        r_.UpdateEnded(true);
        r_.OfferSearch(true);
        return 0;
    }

    // The user's settings are saved before the first write; an adapter whose
    // records cannot be read would fail the update anyway.
    int SaveSettings(settings_backup::Snapshot& held) {
        Begin(Step::Backup);
        if (!BackUpSettings(u_, held)) return Failed();
        if (thread_stop) return Failed();
        return 0;
    }

    // Before the first flash write the record says the application is still
    // to come, so that a cut anywhere up to the record after the application
    // leaves a record the next search knows as unfinished, whatever the
    // adapter held before.
    int MarkUnfinished(uint32_t release) {
        sa_eeprom_sys_cfg.fw_state = kFwStateAppPending;
        Begin(Step::Record, false);
        u_.wrote = true;
        if (WriteSysCfg(release) < 0) return Failed();
        u_.release_after = release;
        return 0;
    }

    // The bootloader step: the updater image, the record that asks the
    // adapter to install it, the restart, and the record of what it has.
    int BootloaderStep(uint32_t release, const settings_backup::Snapshot& held, const Place& searched) {
        Raise();
        Begin(Step::Updater);
        if (WriteImage(blfw_AesImage, blfw_AesImage_size, blfw_AesImage_chksum) != 0) return Failed();
        if (thread_stop) return Failed();
        Raise();
        bootloader_need_update_by_bundle_fw = false;
        SA_SLEEP(kPauseMs);
        Begin(Step::Record, false);

        // The adapter installs the updater image at the reboot only when the
        // record asks for it; the request must not outlive this one write.
        // The request names the bootloader's checksum too: an adapter may
        // clear the request once it has acted on it, and an update cut off
        // before its next record write would otherwise never record it.
        sa_eeprom_sys_cfg.boot_chksum = boot_AesImage_chksum;
        if (WriteSysCfg(release, kFlagsInstallUpdater) < 0) return Failed();
        u_.release_after = release;
        Begin(Step::Restart);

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
                                SameAdapterAs(held), searched.location, searched.usb_serial) < 0)
            return NotFoundAgain();
        // (A stop request ends the reconnect too: the record write below
        // meets it.)
        if (!thread_stop) {
            u_.boot_after = sa_hid_reopened_config().bootVer;
            my_wxMessageBox(wxT("bootloader after the restart: ") + wxString(BootText(u_.boot_after)),
                            wxT("Update FW"), wxICON_INFORMATION);
        }

        Raise();
        Begin(Step::Record, false);
        sa_eeprom_sys_cfg.flags &= static_cast<uint8_t>(~kFlagsInstallUpdater);
        sa_eeprom_sys_cfg.fw_state = app_need_update ? kFwStateAppPending : kFwStateDone;
        sa_eeprom_sys_cfg.boot_chksum = boot_AesImage_chksum;
        if (WriteSysCfg(SA_TOOL_RELEASE_VER) < 0) return Failed();
        u_.release_after = SA_TOOL_RELEASE_VER;
        Raise();
        if (thread_stop) return Failed();
        return 0;
    }

    // The application step: the application image and the record of it.
    int ApplicationStep() {
        if (thread_stop) return Failed();
        Raise();
        Begin(Step::Application);
        SA_SLEEP(kPauseMs);
        if (WriteImage(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum) != 0) return Failed();
        if (thread_stop) return Failed();

        app_need_update = false;
        // The image write refuses every sector size but 4096, so a zero here
        // means the configuration changed under us: record nothing.
        if (sa_cfg.fwSectorSize == 0) return Failed();
        sa_eeprom_sys_cfg.app_ver = SA_TOOL_APP_VER;
        sa_eeprom_sys_cfg.fw_state = kFwStateDone;
        // Sectors the image occupies, a part sector counted whole.
        sa_eeprom_sys_cfg.app_sectors = static_cast<uint8_t>((fw_AesImage_size - 1) / sa_cfg.fwSectorSize + 1);
        sa_eeprom_sys_cfg.app_chksum = fw_AesImage_chksum;
        Begin(Step::Record, false);
        u_.final_record_sent = true;
        if (WriteSysCfg(SA_TOOL_RELEASE_VER) < 0) return Failed();
        u_.release_after = SA_TOOL_RELEASE_VER;
        return 0;
    }

    // The record checks: the lens table and the expert settings written back
    // or re-initialised where their checks ask for it.
    int CheckRecords() {
        Begin(Step::Records);
        if (sa_eeprom_lens_info_read(pHidDevice) < 0) return Failed();
        switch (sa_eeprom_lens_info_check()) {
            case kCheckWriteBack:
                if (WriteLensTable(sa_eeprom_lens_info_write) < 0) return Failed();
                break;
            case kCheckReinit:
                if (WriteLensTable(sa_eeprom_lens_info_init) < 0) return Failed();
                if (WriteLensTable(sa_eeprom_lens_info_write) < 0) return Failed();
                break;
            default:
                break;
        }

        if (sa_eeprom_expert_read(pHidDevice) < 0) return Failed();
        switch (sa_eeprom_expert_check()) {
            case kCheckWriteBack:
                if (WriteExpert() < 0) return Failed();
                break;
            case kCheckReinit:
                // A re-initialised record goes out twice, a pause apart.
                sa_eeprom_expert_init();
                if (WriteExpert() < 0) return Failed();
                if (WriteExpert() < 0) return Failed();
                break;
            default:
                break;
        }
        return 0;
    }

    void Raise() { r_.StepsDone(++step_); }
    void ShowHint(Hint h) {
        u_.hint = std::move(h);
        r_.HintShown(u_.hint);
    }

private:
    // The part under way, for a failure to name; a failure of the link
    // within it is the transport's to tell.
    void Begin(Step step, bool shown = true) {
        step_now_ = step;
        my_hid_clear_failure();
        if (shown) r_.StepBegins(step);
    }
    int WriteImage(const unsigned char* image, uint32_t size, uint32_t checksum) {
        return sa_write_aes_fw_image(image, size, checksum,
                                     [this](unsigned sent, unsigned total) { r_.ImageProgress(sent, total); });
    }

    Reporter& r_;
    Updated& u_;
    Step step_now_ = Step::None;
    int step_ = 0;  // the gauge's count
};

}  // namespace

int Update(Reporter& r, Updated& u) {
    u = Updated{};
    u.release_before = u.release_after = sa_eeprom_sys_cfg.release_ver;
    r.OfferUpdate(false);
    r.OfferSearch(false);
    UpdateRun run(r, u);
    my_hid_clear_failure();

    // A test release never reaches a real adapter: refused before the backup
    // and the record mark, nothing is written.
    if (test_release_gate::RefusesUpdate()) {
        u.refused_by_gate = true;
        return run.Ended(UpdateOutcome::RefusedByGate, Hint::Of(Kind::RefusedByGate));
    }
    const int steps = StepsToWrite();
    if (steps == 0) {
        r.OfferUpdate(false);
        // Nothing to do is no success: the gauge stays as it is.
        return run.Ended(UpdateOutcome::NothingToDo, Hint::Of(Kind::Failed));
    }
    run.PlanSteps(steps);

    const uint32_t found_release = sa_eeprom_sys_cfg.release_ver;
    sa_eeprom_sys_cfg.release_ver = SA_TOOL_RELEASE_VER;
    const uint32_t release_before_restart = ReleaseBeforeRestart(found_release);
    ClearLeftoverInstallRequest();

    if (!pHidDevice) {
        r.StatusShown(Status::NotConnected);
        return run.Ended(UpdateOutcome::NoAdapter, Hint::Of(Kind::NoAdapter));
    }
    // The handle is the searched adapter's; if that adapter was unplugged
    // (perhaps for another one) since, the handle is dead.
    // (A stop request fails the check too; the job meets it further on.)
    if (sa_hid_still_there(pHidDevice) < 0 && !thread_stop) return run.NotFoundAgain();
    const Place searched{sa_hid_location(), sa_hid_usb_serial()};
    if (!ImagesFit()) return run.Failed();

    settings_backup::Snapshot held;
    if (const int res = run.SaveSettings(held); res != 0) return res;
    if (const int res = run.MarkUnfinished(release_before_restart); res != 0) return res;
    if (bootloader_need_update_by_bundle_fw) {
        if (const int res = run.BootloaderStep(release_before_restart, held, searched); res != 0) return res;
    }
    if (app_need_update) {
        if (const int res = run.ApplicationStep(); res != 0) return res;
        if (const int res = run.CheckRecords(); res != 0) return res;
        run.Raise();
    }
    return run.Done();
}

}  // namespace jobs
