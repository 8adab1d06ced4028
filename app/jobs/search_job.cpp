// The search job: finding and identifying the adapter, and the Search
// button's job around it. Everything the user sees goes through the Reporter.
#include <cerrno>
#include <cstring>

#include <wx/defs.h>
#include <wx/log.h>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/msg_log.h"
#include "adapter/report_lengths.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"
#include "app/jobs/adapter_rules.h"
#include "app/jobs/search_job.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace {

using namespace adapter_rules;

constexpr const char* kVendorName = "Torva";
constexpr const char* kModelName = "Ramsel-Q";
// The record an update leaves while it is still under way: the install
// request of the updater (flags bits 0-1), or fw_state 2 while the
// application is still to come.
constexpr uint8_t kFlagsInstallUpdater = SA_EEPROM_SYS_CFG_INSTALL_UPDATER;
constexpr uint8_t kFwStateAppPending = SA_EEPROM_SYS_CFG_APP_PENDING;

// Why the adapter listed would not open, as the user can act on it.
jobs::Hint OpenFailureHint(const sa_open_failure_t& failure) {
    jobs::Hint h;
    if (failure.error == EACCES || failure.error == EPERM) {
        h.kind = jobs::Hint::Kind::NoPermission;
        return h;
    }
    h.kind = jobs::Hint::Kind::WouldNotOpen;
    h.reason = !failure.text.empty() ? wxString(failure.text).utf8_string() : std::string(std::strerror(failure.error));
    return h;
}

}  // namespace
namespace jobs {


std::string BootText(uint16_t boot_ver) {
    return "V" + std::to_string(boot_ver >> 8) + "." + std::to_string(boot_ver & 0xFF);
}

std::string ModelText() { return std::string(kVendorName) + " " + kModelName; }

bool RecordShowsUnfinished(const sa_eeprom_sys_cfg_t& record) {
    return (record.flags & kFlagsInstallUpdater) != 0 || record.fw_state == kFwStateAppPending;
}

namespace {

using Kind = Hint::Kind;

// What a sound system record says of an earlier update.
struct RecordSays {
    bool unfinished = false;         // it did not finish
    bool install_requested = false;  // its install request of the updater is still set
};

// The update flags for an identified adapter: the application always, the
// bootloader-updater first for a bootloader older than the bundle's (none
// for V0.1, which gets no update). An update cut off between its install
// request and the reboot had begun to bring the bootloader to this tool's
// version (a downgrade does so from a newer one): the next update finishes
// that first.
void DecideWrites(uint16_t bootVer, const RecordSays& record) {
    if (bootVer != kLegacyBootVer)
        bootloader_need_update_by_bundle_fw =
            bootVer < SA_BUNDLE_BOOT_VER || (record.install_requested && bootVer != SA_BUNDLE_BOOT_VER);
    app_need_update = true;
}

// One search under way: its phases, and what it tells the face and leaves in
// found. A phase returns true to go on, false when the search has failed
// (found says why).
class SearchRun {
public:
    SearchRun(Reporter& r, Found& found) : r_(r), found_(found) {}

    // Nothing known, nothing offered.
    void Start() {
        app_need_update = false;
        bootloader_need_update_by_bundle_fw = false;
        found_ = Found{};
        r_.IdentityShown(Identity{});
        ShowStatus(Status::Searching);
        r_.OfferUpdate(false);
        r_.HintShown(Hint{});
        r_.StepsDone(0);
    }

    // Finds the target's adapter (the one connected, unless one was picked)
    // and opens it.
    bool OpenAdapter(const Target& target) {
        if (!target.chosen && sa_hid_count(SA_USB_VID, SA_USB_PID) > 1) {
            ShowStatus(Status::Several);
            return Failed(SearchOutcome::Several, Hint::Of(Kind::Several));
        }
        const int listed = target.chosen ? sa_hid_reconnect_at(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID,
                                                               target.location, target.path)
                                         : sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID);
        if (listed < 0) {
            ShowStatus(Status::NotConnected);
            return Failed(SearchOutcome::NotFound, Hint::Of(Kind::NoAdapter));
        }
        found_.location = sa_hid_location();
        if (!pHidDevice) {  // listed, but it would not open
            ShowStatus(Status::NotConnected);
            return Failed(SearchOutcome::WouldNotOpen, OpenFailureHint(sa_hid_open_failure()));
        }
        return true;
    }

    // What the system declares of the adapter's reports, for the support log
    // at every search. Reports too small for a command or a block would cut
    // every one (Windows cuts what is longer than the declared report): the
    // adapter gets nothing.
    bool ReportsCarryCommands() {
        found_.reports = sa_hid_reports();
        my_wxLogMessage(wxString::Format("adapter at %s: %s (report id not counted)",
                                         sa_hid_location().empty() ? std::string("an unknown place")
                                                                   : sa_hid_location(),
                                         sa_report_lengths_text(found_.reports)),
                        wxT("HID reports"), wxLOG_Info);
        if (found_.reports.known && !sa_reports_carry_wire(found_.reports)) {
            my_wxMessageBox(wxString::Format("the adapter's HID reports are too short for its commands: %s, at "
                                             "least feature 20 and output 64 bytes needed; nothing was sent to it",
                                             sa_report_lengths_text(found_.reports)),
                            wxT("Search"), wxICON_ERROR);
            ShowStatus(Status::NotConnected);
            return Failed(SearchOutcome::SmallReports,
                          Hint::Of(Kind::SmallReports, sa_report_lengths_text(found_.reports)));
        }
        return true;
    }

    // Opening sends nothing; the first command waits for the adapter's lock.
    bool TakeLock(writer_lock::Lock* lock) {
        if (!lock || lock->Take(sa_hid_location())) return true;
        hid_close(pHidDevice);
        pHidDevice = nullptr;
        my_wxMessageBox(wxString::FromUTF8(lock->Why()), wxT("Search"), wxICON_ERROR);
        ShowStatus(Status::NotConnected);
        found_.locked_out = true;
        return Failed(SearchOutcome::LockedOut, Hint::Of(lock->Busy() ? Kind::Busy : Kind::LockFailed, lock->Why()));
    }

    bool ReadConfig() {
        my_hid_clear_failure();
        if (sa_get_config(pHidDevice, &sa_cfg) < 0) return Unanswered();
        return true;
    }

    // Adapters of another model or of the Ramsel variant are refused.
    bool IsOwnModel() {
        // hwVer is one byte, so the code always indexes the eight-entry table.
        const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
        if (product != kOwnProductCode) {
            r_.Notify(Notice{.kind = Notice::Kind::OtherModel,
                             .model = sa_product_name_tbl[product],
                             .own = sa_product_name_tbl[kOwnProductCode]});
            ShowStatus(Status::IncorrectAdapter);
            return Failed(SearchOutcome::OtherModel);
        }
        if (sa_cfg.hwVer & kVariantBit) {
            r_.Notify(Notice{.kind = Notice::Kind::OtherVariant, .model = {}, .own = {}});
            ShowStatus(Status::IncorrectAdapter);
            return Failed(SearchOutcome::OtherVariant);
        }
        return true;
    }

    // The system record, which bootloaders after V0.1 keep: its release and
    // serial for the identity, and what it says of an earlier update.
    bool ReadRecord(uint16_t bootVer, Identity& identity, RecordSays& says) {
        // Shown when the adapter's record is not read below.
        identity.serial = "000000000000";
        if (bootVer <= kLegacyBootVer) return true;
        if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) return Unanswered();
        if (sa_eeprom_sys_cfg_check() != 0) {
            // Nothing is written here: the defaults stand in until an update
            // rewrites the record.
            sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
            found_.record_sound = false;
            r_.Notify(Notice{.kind = Notice::Kind::RecordDamaged, .model = {}, .own = {}});
        } else {
            says.install_requested = (sa_eeprom_sys_cfg.flags & kFlagsInstallUpdater) != 0;
            says.unfinished = RecordShowsUnfinished(sa_eeprom_sys_cfg);
        }
        identity.record_read = true;
        identity.release = sa_eeprom_sys_cfg.release_ver;
        // A foreign record may hold a serial without its NUL.
        identity.serial = sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string();
        return true;
    }

    void ShowIdentity(const Identity& identity, uint16_t bootVer) {
        found_.identified = true;
        found_.model = identity.model;
        found_.serial = identity.serial;
        found_.release = sa_eeprom_sys_cfg.release_ver;
        found_.boot_ver = bootVer;
        r_.IdentityShown(identity);
        ShowStatus(Status::Identified);
    }

    // An unstable link, or a bootloader that speaks the V2.0.0 tools'
    // protocol, gets no update.
    bool LinkServes(bool withLinkCheck, uint16_t bootVer) {
        if (withLinkCheck && sa_comm_isOK(pHidDevice) < 0) {
            ShowStatus(Status::Unstable);
            return Failed(SearchOutcome::Unstable);
        }
        if (bootVer == kLegacyBootVer) {
            ShowStatus(Status::LegacyBootloader);
            return Failed(SearchOutcome::LegacyBootloader);
        }
        return true;
    }

    // Whether the update is offered, by the release the record names; the
    // search's result.
    int Offer(bool unfinished) {
        const uint32_t release = sa_eeprom_sys_cfg.release_ver;
        // An update cut off after its first record write: the application
        // area may hold the updater or half an application, whatever release
        // the record names, so "newest" would be a lie. Offer it as due
        // instead; a newer release still needs the user's yes to the older one.
        found_.unfinished = unfinished;
        if (unfinished) {
            found_.outcome = SearchOutcome::Unfinished;
            found_.hint.kind = Kind::Unfinished;
            if (release > SA_TOOL_RELEASE_VER) return SEARCH_ADAPTER_NEWER;
            r_.OfferUpdate(true);
            return SEARCH_READY;
        }
        if (release == SA_TOOL_RELEASE_VER) {
            found_.outcome = SearchOutcome::Newest;
            ShowStatus(Status::SameRelease);
            r_.OfferUpdate(true);
            return SEARCH_READY;
        }
        if (release > SA_TOOL_RELEASE_VER) {
            found_.outcome = SearchOutcome::Newer;
            ShowStatus(Status::AdapterNewer);
            return SEARCH_ADAPTER_NEWER;
        }
        found_.outcome = SearchOutcome::Older;
        r_.OfferUpdate(true);
        return SEARCH_READY;
    }

private:
    // Tells the status line, and keeps it for a face that shows facts.
    void ShowStatus(Status s) {
        found_.status = s;
        r_.StatusShown(s);
    }
    bool Failed(SearchOutcome why, Hint hint = {}) {
        found_.outcome = why;
        found_.hint = std::move(hint);
        return false;
    }
    // The command layer has reported a failed read; the status line keeps
    // its searching, and the hint says what the link said.
    bool Unanswered() {
        const TransportFailure& link = my_hid_last_failure();
        return Failed(SearchOutcome::Unanswered,
                      Hint::Of(Kind::Unanswered, link.failed ? wxString(link.text).utf8_string() : ""));
    }

    Reporter& r_;
    Found& found_;
};

}  // namespace

int Search(Reporter& r, bool withLinkCheck, Found& found, writer_lock::Lock* lock, const Target& target) {
    SearchRun run(r, found);
    run.Start();
    if (!run.OpenAdapter(target)) return SEARCH_FAILED;
    if (!run.ReportsCarryCommands()) return SEARCH_FAILED;
    if (!run.TakeLock(lock)) return SEARCH_FAILED;
    if (!run.ReadConfig()) return SEARCH_FAILED;
    if (!run.IsOwnModel()) return SEARCH_FAILED;

    const uint16_t bootVer = sa_cfg.bootVer;
    Identity identity;
    identity.identified = true;
    identity.model = ModelText();
    RecordSays record;
    if (!run.ReadRecord(bootVer, identity, record)) return SEARCH_FAILED;
    DecideWrites(bootVer, record);
    run.ShowIdentity(identity, bootVer);
    if (!run.LinkServes(withLinkCheck, bootVer)) return SEARCH_FAILED;
    return run.Offer(record.unfinished);
}

int Connect(Reporter& r, Found& found, writer_lock::Lock* lock, const Target& target) {
    const int result = Search(r, true, found, lock, target);
    found.search = result;
    bool ready = result == SEARCH_READY;
    bool declined = false;
    if (result == SEARCH_ADAPTER_NEWER) {
        // An unfinished update is shown while the user is asked.
        r.HintShown(found.hint);
        found.asked = true;
        if (r.AskDowngrade()) {
            // A confirmed downgrade renews the bootloader side too, unless it
            // is exactly the bundle's own version.
            bootloader_need_update_by_bundle_fw = sa_cfg.bootVer != SA_BUNDLE_BOOT_VER;
            app_need_update = true;
            ready = true;
        } else {
            declined = true;
            if (!found.unfinished) found.outcome = SearchOutcome::NewerDeclined;
        }
    }
    // A search that offers nothing may still say why; one that was offered
    // an update the user then declined says what is left to do, if anything.
    if (declined) {
        found.hint = found.unfinished ? Hint::Of(Hint::Kind::UnfinishedDeclined) : Hint{};
    } else if (!ready && result != SEARCH_FAILED) {
        found.hint = Hint{};
    }
    r.HintShown(found.hint);
    found.offered = ready;
    r.OfferUpdate(ready);
    return ready ? 0 : -1;
}

std::vector<std::string> PartsToWrite() {
    std::vector<std::string> parts;
    if (bootloader_need_update_by_bundle_fw) parts.emplace_back("bootloader-updater");
    if (app_need_update) parts.emplace_back("application");
    return parts;
}

}  // namespace jobs
