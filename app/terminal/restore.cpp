#include "app/terminal/restore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/expert_record.h"
#include "adapter/globals.h"
#include "adapter/lens_table.h"
#include "adapter/link.h"
#include "adapter/record_write.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"
#include "app/jobs/adapter_rules.h"
#include "app/files/settings_backup.h"
#include "app/files/state_folder.h"
#include "app/terminal/console.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace restore {

namespace {

using namespace adapter_rules;
namespace fs = std::filesystem;
namespace sb = settings_backup;

constexpr const char* kProgram = "ramsel-q-update";
constexpr int kDone = 0;
constexpr int kNotDone = 1;

template <typename T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

int Refuse(std::FILE* err, const std::string& why) {
    std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
    return kNotDone;
}

// Nothing has been written when these refuse.
const std::string kNothingWritten = "; nothing was written";
const std::string kRunAgain = "; run the same command again to finish the restore";

// Opens the one adapter, takes its lock and checks that it is one this tool
// serves, as Search does. An empty string when it is ready, else why not.
std::string OpenAdapter(writer_lock::Lock& lock) {
    const int listed = sa_hid_count(SA_USB_VID, SA_USB_PID);
    if (listed == 0) return "no Ramsel-Q adapter found: connect it and try again";
    if (listed > 1)
        return std::to_string(listed) + " adapters are connected: connect only the one to restore" + kNothingWritten;
    if (sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID) < 0)
        return "no Ramsel-Q adapter found: connect it and try again";
    if (!pHidDevice) return "the adapter was found but could not be opened (see the manual page on access rights)";
    // The busy text is a sentence of its own.
    if (!lock.Take(sa_hid_location())) return lock.Busy() ? lock.Why() : lock.Why() + kNothingWritten;
    if (sa_get_config(pHidDevice, &sa_cfg) < 0) return "the adapter does not answer" + kNothingWritten;
    const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
    if (product != kOwnProductCode)
        return std::string("this adapter is for ") + sa_product_name_tbl[product] + ", not " +
               sa_product_name_tbl[kOwnProductCode] + kNothingWritten;
    if (sa_cfg.hwVer & kVariantBit) return "this adapter is for Ramsel, not for Ramsel-Q" + kNothingWritten;
    if (sa_cfg.bootVer <= kLegacyBootVer)
        return "this adapter's bootloader is too old: please use V2.0.0 Firmware Update Tools" + kNothingWritten;
    return {};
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

}  // namespace

int ListBackups(const fs::path& dir, std::FILE* out, std::FILE* err) {
    const std::vector<sb::Listed> found = dir.empty() ? std::vector<sb::Listed>() : sb::List(dir);
    if (found.empty())
        std::fprintf(err, "%s: no settings backups in %s\n", kProgram,
                     (dir.empty() ? std::string("(") + state_folder::NoStateHomeReason() + ")" : state_folder::Utf8(dir))
                         .c_str());
    for (const sb::Listed& l : found) {
        if (l.fault != sb::Fault::None) {
            std::fprintf(out, "%-16s  %-23s  %-6s  %-9s  %s  (%s)\n", "?", "?", "?", "?",
                         sb::PrintableText(state_folder::Utf8(l.path)).c_str(), sb::PrintableText(l.why).c_str());
            continue;
        }
        const int lenses = sb::LensEntriesInUse(l.file.lens);
        std::fprintf(out, "%-16s  %-23s  %-6s  %2d lens%s  %s\n", sb::SerialOf(l.file).c_str(),
                     sb::TimeText(l.file.time).c_str(),
                     l.file.release_ver ? sa_release_text(l.file.release_ver).c_str() : "?", lenses,
                     lenses == 1 ? "   " : "es ", sb::PrintableText(state_folder::Utf8(l.path)).c_str());
    }
    if (std::fflush(out) == 0 && !std::ferror(out)) return kDone;
    std::fprintf(err, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return kNotDone;
}

int Run(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err) {
    sb::File backup;
    std::string why;
    switch (sb::Load(opts.file, backup, why)) {
        case sb::Fault::None:
            break;
        case sb::Fault::Unreadable:
            return Refuse(err, why);
        case sb::Fault::Foreign:
            return Refuse(err, state_folder::Utf8(opts.file) + ": not a Ramsel-Q settings backup" + kNothingWritten);
        case sb::Fault::Damaged:
            return Refuse(err, state_folder::Utf8(opts.file) + ": damaged backup: " + why + kNothingWritten);
    }
    const std::string serial = sb::SerialOf(backup);
    std::fprintf(err, "Backup of adapter %s from %s\n", serial.c_str(), sb::TimeText(backup.time).c_str());

    // Held until the adapter is closed again (the session ends first).
    writer_lock::Lock lock;
    console::AdapterSession session;
    if (const std::string refused = OpenAdapter(lock); !refused.empty()) {
        const int status = Refuse(err, refused);
        return lock.Busy() ? console::kBusyStatus : status;
    }
    std::fprintf(err, "Reading the adapter's settings...\n");
    if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) return Refuse(err, "reading the adapter failed" + kNothingWritten);
    const std::string adapter_serial = AdapterSerial();
    if (adapter_serial != serial && !opts.force)
        return Refuse(err, "the backup is of adapter " + serial + ", this adapter is " + adapter_serial +
                               kNothingWritten + " (--force restores it all the same)");
    sb::Snapshot now;
    if (sb::Capture(pHidDevice, now) < 0) return Refuse(err, "reading the adapter failed" + kNothingWritten);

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
        std::fprintf(out, "lens table: the backup has the older layout of %u entries: they are restored into "
                          "today's layout\n",
                     unsigned{SA_EEPROM_LENS_INFO_OLD_ENTRIES});
    }
    for (std::size_t i = 0; i < SA_EEPROM_LENS_INFO_ENTRIES; ++i) {
        const sa_eeprom_lens_info_t& was = old_layout ? upgraded.lens[i] : backup.lens.lens[i];
        const sa_eeprom_lens_info_t& is = now.lens.lens[i];
        if (old_layout && i >= SA_EEPROM_LENS_INFO_OLD_ENTRIES) {
            if (!sb::LensEntryEmpty(is)) std::fprintf(out, "lens entry %2zu: kept (not in the backup)\n", i);
        } else if (sb::LensEntryDamaged(was)) {
            lens.lens[i] = is;
            std::fprintf(out, "lens entry %2zu: kept: its check byte fails in the backup\n", i);
        } else {
            if (old_layout) lens.lens[i] = was;
            if (!(sb::LensEntryEmpty(was) && sb::LensEntryEmpty(is)))
                std::fprintf(out, "lens entry %2zu: %s\n", i,
                             SameBytes(was, is) ? "kept (as in the backup)" : "restored");
        }
    }
    const bool lens_header_differs = std::memcmp(&lens, &now.lens, offsetof(sa_eeprom_lens_info_tbl_t, lens)) != 0;
    if (lens_header_differs)
        std::fprintf(out, "lens table header: %s\n",
                     renew_header ? "renewed (the adapter's is not sound: the next update would empty the table)"
                     : old_layout ? "count raised"
                                  : "restored");
    const bool write_lens = !SameBytes(lens, now.lens);
    const bool write_expert = !SameBytes(backup.expert, now.expert);
    std::fprintf(out, "expert settings: %s\n", write_expert ? "different (restored)" : "same");
    std::fflush(out);
    if (!write_lens && !write_expert) {
        std::fprintf(err, "The adapter holds these settings already.\n");
        return kDone;
    }

    if (!opts.yes) {
        std::fprintf(err, "Restore? [y/N] ");
        std::fflush(err);
        if (!console::AnswerIsYes(in, err)) return Refuse(err, "not restored" + kNothingWritten);
    }

    // The record functions write the process-wide copies, as in the update.
    if (write_lens) {
        std::fprintf(err, "Writing the lens table...\n");
        sa_eeprom_lens_info_all = lens;
        const int res =
            sa_eeprom_write_verified(pHidDevice, "lens table", sa_eeprom_lens_info_write, sa_eeprom_lens_info_verify);
        if (res == SA_EEPROM_READ_BACK_DIFFERS)
            return Refuse(err, "the lens table read back differs from the backup" + kRunAgain);
        if (res < 0) return Refuse(err, "writing the lens table failed" + kRunAgain);
    }
    if (write_expert) {
        std::fprintf(err, "Writing the expert settings...\n");
        sa_eeprom_expert = backup.expert;
        const int res = sa_eeprom_write_verified(pHidDevice, "expert settings record", sa_eeprom_expert_write,
                                                 sa_eeprom_expert_verify);
        if (res == SA_EEPROM_READ_BACK_DIFFERS)
            return Refuse(err, "the expert settings read back differ from the backup" + kRunAgain);
        if (res < 0) return Refuse(err, "writing the expert settings failed" + kRunAgain);
    }

    std::fprintf(err, "Reading back...\n");
    sb::Snapshot after;
    if (sb::Capture(pHidDevice, after) < 0) return Refuse(err, "reading back failed" + kRunAgain);
    if (!SameBytes(after.lens, lens)) return Refuse(err, "the lens table read back differs from the backup" + kRunAgain);
    if (!SameBytes(after.expert, backup.expert))
        return Refuse(err, "the expert settings read back differ from the backup" + kRunAgain);
    std::fprintf(err, "Restored.\n");
    return kDone;
}

}  // namespace restore
