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

int Search(Reporter& r, bool withLinkCheck, Found& found, writer_lock::Lock* lock, const Target& target) {
    using Kind = Hint::Kind;
    app_need_update = false;
    bootloader_need_update_by_bundle_fw = false;
    found = Found{};
    // Tells the status line, and keeps it for a face that shows facts.
    const auto status = [&r, &found](Status s) {
        found.status = s;
        r.StatusShown(s);
    };
    const auto failed = [&found](SearchOutcome why, Hint hint = {}) {
        found.outcome = why;
        found.hint = std::move(hint);
        return SEARCH_FAILED;
    };

    r.IdentityShown(Identity{});
    status(Status::Searching);
    r.OfferUpdate(false);
    r.HintShown(Hint{});
    r.StepsDone(0);

    if (!target.chosen && sa_hid_count(SA_USB_VID, SA_USB_PID) > 1) {
        status(Status::Several);
        return failed(SearchOutcome::Several, Hint::Of(Kind::Several));
    }
    const int listed = target.chosen
                           ? sa_hid_reconnect_at(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, target.location, target.path)
                           : sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID);
    if (listed < 0) {
        status(Status::NotConnected);
        return failed(SearchOutcome::NotFound, Hint::Of(Kind::NoAdapter));
    }
    found.location = sa_hid_location();
    if (!pHidDevice) {  // listed, but it would not open
        status(Status::NotConnected);
        return failed(SearchOutcome::WouldNotOpen, OpenFailureHint(sa_hid_open_failure()));
    }
    // What the system declares of the adapter's reports, for the support log
    // at every search. Reports too small for a command or a block would cut
    // every one (Windows cuts what is longer than the declared report): the
    // adapter gets nothing.
    found.reports = sa_hid_reports();
    my_wxLogMessage(wxString::Format("adapter at %s: %s (report id not counted)",
                                     sa_hid_location().empty() ? std::string("an unknown place") : sa_hid_location(),
                                     sa_report_lengths_text(found.reports)),
                    wxT("HID reports"), wxLOG_Info);
    if (found.reports.known && !sa_reports_carry_wire(found.reports)) {
        my_wxMessageBox(wxString::Format("the adapter's HID reports are too short for its commands: %s, at least "
                                         "feature 20 and output 64 bytes needed; nothing was sent to it",
                                         sa_report_lengths_text(found.reports)),
                        wxT("Search"), wxICON_ERROR);
        status(Status::NotConnected);
        return failed(SearchOutcome::SmallReports,
                      Hint::Of(Kind::SmallReports, sa_report_lengths_text(found.reports)));
    }
    // Opening sends nothing; the first command waits for the adapter's lock.
    if (lock && !lock->Take(sa_hid_location())) {
        hid_close(pHidDevice);
        pHidDevice = nullptr;
        my_wxMessageBox(wxString::FromUTF8(lock->Why()), wxT("Search"), wxICON_ERROR);
        status(Status::NotConnected);
        found.locked_out = true;
        return failed(SearchOutcome::LockedOut,
                      Hint::Of(lock->Busy() ? Kind::Busy : Kind::LockFailed, lock->Why()));
    }

    // The command layer has reported a failed read; the status line keeps
    // its searching, and the hint says what the link said.
    const auto unanswered = [&failed] {
        const TransportFailure& link = my_hid_last_failure();
        return failed(SearchOutcome::Unanswered,
                      Hint::Of(Kind::Unanswered, link.failed ? wxString(link.text).utf8_string() : ""));
    };
    my_hid_clear_failure();
    if (sa_get_config(pHidDevice, &sa_cfg) < 0) return unanswered();

    Identity identity;
    identity.identified = true;
    identity.model = ModelText();

    // hwVer is one byte, so the code always indexes the eight-entry table.
    const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
    if (product != kOwnProductCode) {
        r.Notify(Notice{.kind = Notice::Kind::OtherModel,
                        .model = sa_product_name_tbl[product],
                        .own = sa_product_name_tbl[kOwnProductCode]});
        status(Status::IncorrectAdapter);
        return failed(SearchOutcome::OtherModel);
    }
    if (sa_cfg.hwVer & kVariantBit) {
        r.Notify(Notice{.kind = Notice::Kind::OtherVariant, .model = {}, .own = {}});
        status(Status::IncorrectAdapter);
        return failed(SearchOutcome::OtherVariant);
    }

    const uint16_t bootVer = sa_cfg.bootVer;
    bool unfinished = false;
    bool install_requested = false;
    // Shown when the adapter's record is not read below.
    std::string serial = "000000000000";
    if (bootVer > kLegacyBootVer) {
        if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) return unanswered();
        if (sa_eeprom_sys_cfg_check() != 0) {
            // Nothing is written here: the defaults stand in until an update
            // rewrites the record.
            sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
            found.record_sound = false;
            r.Notify(Notice{.kind = Notice::Kind::RecordDamaged, .model = {}, .own = {}});
        } else {
            install_requested = (sa_eeprom_sys_cfg.flags & kFlagsInstallUpdater) != 0;
            unfinished = RecordShowsUnfinished(sa_eeprom_sys_cfg);
        }
        identity.record_read = true;
        identity.release = sa_eeprom_sys_cfg.release_ver;
        // A foreign record may hold a serial without its NUL.
        serial = sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string();
    }
    identity.serial = serial;

    // An update cut off between its install request and the reboot had begun
    // to bring the bootloader to this tool's version (a downgrade does so from
    // a newer one): the next update finishes that first.
    if (bootVer != kLegacyBootVer)
        bootloader_need_update_by_bundle_fw =
            bootVer < SA_BUNDLE_BOOT_VER || (install_requested && bootVer != SA_BUNDLE_BOOT_VER);
    app_need_update = true;

    found.identified = true;
    found.model = identity.model;
    found.serial = serial;
    found.release = sa_eeprom_sys_cfg.release_ver;
    found.boot_ver = bootVer;
    r.IdentityShown(identity);
    status(Status::Identified);

    if (withLinkCheck && sa_comm_isOK(pHidDevice) < 0) {
        status(Status::Unstable);
        return failed(SearchOutcome::Unstable);
    }
    if (bootVer == kLegacyBootVer) {
        status(Status::LegacyBootloader);
        return failed(SearchOutcome::LegacyBootloader);
    }

    const uint32_t release = sa_eeprom_sys_cfg.release_ver;
    // An update cut off after its first record write: the application area
    // may hold the updater or half an application, whatever release the
    // record names, so "newest" would be a lie. Offer it as due instead; a
    // newer release still needs the user's yes to the older one.
    found.unfinished = unfinished;
    if (unfinished) {
        found.outcome = SearchOutcome::Unfinished;
        found.hint.kind = Kind::Unfinished;
        if (release > SA_TOOL_RELEASE_VER) return SEARCH_ADAPTER_NEWER;
        r.OfferUpdate(true);
        return SEARCH_READY;
    }
    if (release == SA_TOOL_RELEASE_VER) {
        found.outcome = SearchOutcome::Newest;
        status(Status::SameRelease);
        r.OfferUpdate(true);
        return SEARCH_READY;
    }
    if (release > SA_TOOL_RELEASE_VER) {
        found.outcome = SearchOutcome::Newer;
        status(Status::AdapterNewer);
        return SEARCH_ADAPTER_NEWER;
    }
    found.outcome = SearchOutcome::Older;
    r.OfferUpdate(true);
    return SEARCH_READY;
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
