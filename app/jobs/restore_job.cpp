// The restore job: a settings backup back onto its adapter.
#include "app/jobs/restore_job.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/expert_record.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/record_write.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"
#include "app/jobs/adapter_rules.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace jobs {

namespace {

using namespace adapter_rules;
namespace sb = settings_backup;

template <typename T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Opens the adapter, takes its lock and checks that it is one this tool
// serves, as Search does.
RestoreEnd OpenAdapter(const Target& target, writer_lock::Lock& lock, std::string& why) {
    if (!target.chosen) {
        const int listed = sa_hid_count(SA_USB_VID, SA_USB_PID);
        if (listed == 0) {
            why = "no Ramsel-Q adapter found: connect it and try again";
            return RestoreEnd::NoAdapter;
        }
        if (listed > 1) {
            why = std::to_string(listed) + " adapters are connected";
            return RestoreEnd::Several;
        }
    }
    const int res = target.chosen ? sa_hid_reconnect_at(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, target.location, target.path)
                                  : sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID);
    if (res < 0) {
        why = "no Ramsel-Q adapter found: connect it and try again";
        return RestoreEnd::NoAdapter;
    }
    if (!pHidDevice) {
        why = "the adapter was found but could not be opened (see the manual page on access rights)";
        return RestoreEnd::WouldNotOpen;
    }
    if (!lock.Take(sa_hid_location())) {
        why = lock.Why();
        return lock.Busy() ? RestoreEnd::Busy : RestoreEnd::LockFailed;
    }
    if (sa_get_config(pHidDevice, &sa_cfg) < 0) {
        why = "the adapter does not answer";
        return RestoreEnd::Unanswered;
    }
    const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
    if (product != kOwnProductCode) {
        why = std::string("this adapter is for ") + sa_product_name_tbl[product] + ", not " +
              sa_product_name_tbl[kOwnProductCode];
        return RestoreEnd::OtherModel;
    }
    if (sa_cfg.hwVer & kVariantBit) {
        why = "this adapter is for Ramsel, not for Ramsel-Q";
        return RestoreEnd::OtherModel;
    }
    if (sa_cfg.bootVer <= kLegacyBootVer) {
        why = "this adapter's bootloader is too old: please use V2.0.0 Firmware Update Tools";
        return RestoreEnd::LegacyBootloader;
    }
    return RestoreEnd::Ready;
}

// The serial as Search shows it: the defaults' one for a record that is not sound.
std::string AdapterSerial() {
    if (sa_eeprom_sys_cfg_check() != 0) return sb::kUnknownSerial;
    return sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string();
}

// A table of an older layout (ten entries) the way the update's lens check
// upgrades it; false when the table is of today's layout already.
bool UpgradedLayout(const sa_eeprom_lens_info_tbl_t& table, sa_eeprom_lens_info_tbl_t& upgraded) {
    if (table.ver >= SA_EEPROM_LENS_INFO_VER) return false;
    // The upgrade works on the process-wide copy, which the restore fills
    // only when it writes.
    const sa_eeprom_lens_info_tbl_t kept = sa_eeprom_lens_info_all;
    sa_eeprom_lens_info_all = table;
    sa_eeprom_lens_info_ver_check();
    upgraded = sa_eeprom_lens_info_all;
    sa_eeprom_lens_info_all = kept;
    return true;
}

std::string EntryLine(std::size_t i, const char* what) {
    char line[80];
    std::snprintf(line, sizeof line, "lens entry %2zu: %s", i, what);
    return line;
}

}  // namespace

RestoreEnd PlanRestore(Reporter& r, const sb::File& backup, const Target& target, bool force,
                       writer_lock::Lock& lock, RestorePlan& plan, std::string& why) {
    plan = RestorePlan{};
    plan.backup = backup;
    why.clear();
    if (const RestoreEnd opened = OpenAdapter(target, lock, why); opened != RestoreEnd::Ready) return opened;
    r.StepBegins(Step::RestoreReading);
    if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) {
        why = "reading the adapter failed";
        return RestoreEnd::Unanswered;
    }
    plan.adapter_serial = AdapterSerial();
    const std::string serial = sb::SerialOf(backup);
    if (plan.adapter_serial != serial && !force) {
        why = "the backup is of adapter " + serial + ", this adapter is " + plan.adapter_serial;
        return RestoreEnd::OtherSerial;
    }
    // Every adapter this tool repaired carries the defaults' serial: the
    // serials matching says nothing.
    if (sb::NamesNoAdapter(backup) && !force) {
        why = "the backup is of an adapter without a serial of its own (" + serial +
              ", as every adapter whose damaged record was repaired carries), so nothing tells that it is this one";
        return RestoreEnd::OtherSerial;
    }
    sb::Snapshot now;
    if (sb::Capture(pHidDevice, now) < 0) {
        why = "reading the adapter failed";
        return RestoreEnd::Unanswered;
    }

    // The table goes back as it was backed up, except for entries whose own
    // check byte fails there: the adapter keeps what it has in those.
    // A backup of an older layout holds entries 0-9 only: those come back in
    // today's layout, while the adapter keeps entries 10-29, which may hold
    // lenses stored since and which the old header would have the next update
    // wipe, and its header, the count covering the entries restored. Unless
    // the next update would re-initialise that header (erased, the usual
    // reason to restore, or a wrong tag or layout) and the restored entries
    // with it: then the table gets the header re-initialising writes. A backup
    // of today's layout brings its own header, which Load found sound.
    sa_eeprom_lens_info_tbl_t lens = backup.lens;
    sa_eeprom_lens_info_tbl_t upgraded;
    const bool old_layout = UpgradedLayout(backup.lens, upgraded);
    const bool renew_header = old_layout && !sb::LensHeaderSound(now.lens);
    if (old_layout) {
        lens = now.lens;
        const auto covered = static_cast<uint8_t>(sb::LensEntriesInUse(upgraded));
        if (renew_header) {
            sa_eeprom_lens_info_tbl_t fresh;
            sa_eeprom_lens_info_reset(fresh);
            std::memcpy(&lens, &fresh, offsetof(sa_eeprom_lens_info_tbl_t, lens));
            lens.count = covered;
        } else if (!(now.lens.count & SA_EEPROM_LENS_INFO_COUNT_ALL) && covered > now.lens.count) {
            lens.count = covered;
        }
        plan.changes.push_back("lens table: the backup has the older layout of " +
                               std::to_string(unsigned{SA_EEPROM_LENS_INFO_OLD_ENTRIES}) +
                               " entries: they are restored into today's layout");
    }
    for (std::size_t i = 0; i < SA_EEPROM_LENS_INFO_ENTRIES; ++i) {
        const sa_eeprom_lens_info_t& was = old_layout ? upgraded.lens[i] : backup.lens.lens[i];
        const sa_eeprom_lens_info_t& is = now.lens.lens[i];
        if (old_layout && i >= SA_EEPROM_LENS_INFO_OLD_ENTRIES) {
            if (!sb::LensEntryEmpty(is)) plan.changes.push_back(EntryLine(i, "kept (not in the backup)"));
        } else if (sb::LensEntryDamaged(was)) {
            lens.lens[i] = is;
            plan.changes.push_back(EntryLine(i, "kept: its check byte fails in the backup"));
        } else {
            if (old_layout) lens.lens[i] = was;
            if (!(sb::LensEntryEmpty(was) && sb::LensEntryEmpty(is)))
                plan.changes.push_back(EntryLine(i, SameBytes(was, is)       ? "kept (as in the backup)"
                                                    : sb::LensEntryEmpty(was) ? "removed (empty in the backup)"
                                                                              : "restored"));
        }
    }
    if (std::memcmp(&lens, &now.lens, offsetof(sa_eeprom_lens_info_tbl_t, lens)) != 0)
        plan.changes.push_back(std::string("lens table header: ") +
                               (renew_header ? "renewed (the adapter's is not sound: the next update would empty the table)"
                                : old_layout ? "count raised"
                                             : "restored"));
    plan.lens = lens;
    plan.write_lens = !SameBytes(lens, now.lens);
    plan.write_expert = !SameBytes(backup.expert, now.expert);
    plan.changes.push_back(std::string("expert settings: ") + (plan.write_expert ? "different (restored)" : "same"));
    return plan.write_lens || plan.write_expert ? RestoreEnd::Ready : RestoreEnd::AlreadyHeld;
}

RestoreEnd RunRestore(Reporter& r, const RestorePlan& plan, std::string& why) {
    const auto failed = [&r, &why](const char* what) {
        why = what;
        r.JobFinished();
        return RestoreEnd::Failed;
    };
    const auto stopped = [&r, &why](const char* what) {
        why = what;
        r.JobFinished();
        return RestoreEnd::Stopped;
    };
    // The record functions write the process-wide copies, as in the update.
    if (plan.write_lens) {
        if (thread_stop) return stopped("stopped before the lens table was written");
        r.StepBegins(Step::RestoreLens);
        sa_eeprom_lens_info_all = plan.lens;
        const int res =
            sa_eeprom_write_verified(pHidDevice, "lens table", sa_eeprom_lens_info_write, sa_eeprom_lens_info_verify);
        if (res == SA_EEPROM_READ_BACK_DIFFERS) return failed("the lens table read back differs from the backup");
        if (res < 0) return failed("writing the lens table failed");
    }
    if (plan.write_expert) {
        if (thread_stop)
            return stopped(plan.write_lens ? "stopped after the lens table was written, before the expert settings"
                                           : "stopped before the expert settings were written");
        r.StepBegins(Step::RestoreExpert);
        sa_eeprom_expert = plan.backup.expert;
        const int res = sa_eeprom_write_verified(pHidDevice, "expert settings record", sa_eeprom_expert_write,
                                                 sa_eeprom_expert_verify);
        if (res == SA_EEPROM_READ_BACK_DIFFERS) return failed("the expert settings read back differ from the backup");
        if (res < 0) return failed("writing the expert settings failed");
    }

    // Each record was read back as it was written; the last look at both
    // is all that is left.
    if (thread_stop) return stopped("stopped after the settings were written, before the last read-back");
    r.StepBegins(Step::RestoreReadBack);
    sb::Snapshot after;
    if (sb::Capture(pHidDevice, after) < 0) return failed("reading back failed");
    if (!SameBytes(after.lens, plan.lens)) return failed("the lens table read back differs from the backup");
    if (!SameBytes(after.expert, plan.backup.expert))
        return failed("the expert settings read back differ from the backup");
    r.JobFinished();
    return RestoreEnd::Done;
}

}  // namespace jobs
