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
#include "app/jobs/adapter_rules.h"
#include "app/jobs/jobs.h"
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
using jobs::window_words::kSearching;
using jobs::window_words::kSameReleaseStatus;
using jobs::window_words::kSeveralAdaptersHint;
using jobs::window_words::kUnfinishedDeclinedHint;
using jobs::window_words::kUnfinishedHint;
// An adapter node that is not the user's has no udev rule behind it.
const wxString kNoPermissionHint = wxT(
    "No permission to open the adapter: install the package (it adds a udev rule), then unplug and plug in "
    "the adapter.");

// Why the adapter listed would not open, as the user can act on it.
wxString OpenFailureHint(const sa_open_failure_t& failure) {
    if (failure.error == EACCES || failure.error == EPERM) return kNoPermissionHint;
    if (!failure.text.empty()) return wxString(failure.text);
    return wxString::Format("The adapter would not open: %s", std::strerror(failure.error));
}

constexpr long kInfoBoxStyle = wxOK | wxICON_INFORMATION;
constexpr const char* kBoxCaption = "Firmware Update";

}  // namespace

namespace jobs {

namespace window_words {
const wxString kSearching = wxT("Searching Device....");
const wxString kSameReleaseStatus = wxT("Firmware is newest, Click 'Update' to update again");
const wxString kUnfinishedHint = wxT("The last update did not finish: press Update FW to complete it.");
// The same when the user declined the older release that would complete it.
const wxString kUnfinishedDeclinedHint =
    wxT("The last update did not finish: press Search and answer Yes to complete it.");
// Two adapters side by side would leave it to the order the system lists them
// in which one the update writes: the user must choose.
const wxString kSeveralAdaptersHint = wxT("Unplug all adapters but the one to update, then press Search.");
}  // namespace window_words

std::string BootText(uint16_t boot_ver) {
    return "V" + std::to_string(boot_ver >> 8) + "." + std::to_string(boot_ver & 0xFF);
}

std::string ModelText() { return std::string(kVendorName) + " " + kModelName; }

bool RecordShowsUnfinished(const sa_eeprom_sys_cfg_t& record) {
    return (record.flags & kFlagsInstallUpdater) != 0 || record.fw_state == kFwStateAppPending;
}

int Search(Reporter& r, bool withLinkCheck, Found& found, writer_lock::Lock* lock, const Target& target) {
    app_need_update = false;
    bootloader_need_update_by_bundle_fw = false;
    found = Found{};
    // Tells the status line, and keeps it for a face that shows facts.
    const auto status = [&r, &found](const wxString& text) {
        found.status = text;
        r.StatusLine(text);
    };
    const auto failed = [&found](SearchFailure why) {
        found.failure = why;
        return SEARCH_FAILED;
    };

    r.ModelLine(wxT("Model    :"));
    r.VersionLine(wxT("Version  :"));
    r.SerialLine(wxT("Serail ID:"));
    status(kSearching);
    r.OfferUpdate(false);
    r.HintLine(wxEmptyString);
    r.StepsDone(0);

    if (!target.chosen && sa_hid_count(SA_USB_VID, SA_USB_PID) > 1) {
        status(wxT("More than one adapter connected"));
        found.search_hint = kSeveralAdaptersHint;
        return failed(SearchFailure::Several);
    }
    const int listed = target.chosen
                           ? sa_hid_reconnect_at(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, target.location, target.path)
                           : sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID);
    if (listed < 0) {
        status(wxT("Unable To Connect to Device"));
        return failed(SearchFailure::NoAdapter);
    }
    const wxString model = wxString::FromUTF8(ModelText());
    if (!pHidDevice) {  // listed, but it would not open
        status(wxT("Unable To Connect to Device"));
        found.search_hint = OpenFailureHint(sa_hid_open_failure());
        return failed(SearchFailure::WouldNotOpen);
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
        const wxString why = wxString::Format(
            "The adapter's HID reports are too short for its commands: %s, at least feature 20 and output 64 "
            "bytes needed; nothing was sent to it",
            sa_report_lengths_text(found.reports));
        my_wxMessageBox(why, wxT("Search"), wxICON_ERROR);
        status(wxT("Unable To Connect to Device"));
        found.search_hint = why;
        return failed(SearchFailure::SmallReports);
    }
    // Opening sends nothing; the first command waits for the adapter's lock.
    if (lock && !lock->Take(sa_hid_location())) {
        hid_close(pHidDevice);
        pHidDevice = nullptr;
        my_wxMessageBox(wxString::FromUTF8(lock->Why()), wxT("Search"), wxICON_ERROR);
        status(wxT("Unable To Connect to Device"));
        found.search_hint = wxString::FromUTF8(lock->Why());
        found.locked_out = true;
        return failed(SearchFailure::LockedOut);
    }

    // The command layer has reported a failed read; the status line keeps
    // "Searching Device....".
    if (sa_get_config(pHidDevice, &sa_cfg) < 0) return failed(SearchFailure::Unanswered);

    // Shown when the adapter's record is not read below.
    wxString version = wxT(" V0.1.0 ");
    wxString serial = wxT("000000000000");

    // hwVer is one byte, so the code always indexes the eight-entry table.
    const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
    if (product != kOwnProductCode) {
        r.Tell(
            wxString::Format("This Adapter is for %s, not %s,  Please confirm you are using correct FW Update Tools",
                             sa_product_name_tbl[product], sa_product_name_tbl[kOwnProductCode]),
            kBoxCaption, kInfoBoxStyle);
        status(wxT("Incorrect Adapter"));
        return failed(SearchFailure::OtherModel);
    }
    if (sa_cfg.hwVer & kVariantBit) {
        r.Tell(
            wxT("This Adapter is for Ramsel, not for Ramsel-Q,  Please confirm you are using correct FW Update Tools"),
            kBoxCaption, kInfoBoxStyle);
        status(wxT("Incorrect Adapter"));
        return failed(SearchFailure::OtherModel);
    }

    const uint16_t bootVer = sa_cfg.bootVer;
    bool unfinished = false;
    bool install_requested = false;
    if (bootVer > kLegacyBootVer) {
        if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) return failed(SearchFailure::Unanswered);
        if (sa_eeprom_sys_cfg_check() != 0) {
            // Nothing is written here: the defaults stand in until an update
            // rewrites the record.
            sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
            found.record_sound = false;
            r.Tell(wxT("System Informations was corrupted, need to update again"), kBoxCaption, kInfoBoxStyle);
        } else {
            install_requested = (sa_eeprom_sys_cfg.flags & kFlagsInstallUpdater) != 0;
            unfinished = RecordShowsUnfinished(sa_eeprom_sys_cfg);
        }
        version = wxString(sa_release_text(sa_eeprom_sys_cfg.release_ver));
        // A foreign record may hold a serial without its NUL.
        serial = sa_eeprom_serial_text(sa_eeprom_sys_cfg);
    }

    // An update cut off between its install request and the reboot had begun
    // to bring the bootloader to this tool's version (a downgrade does so from
    // a newer one): the next update finishes that first.
    if (bootVer != kLegacyBootVer)
        bootloader_need_update_by_bundle_fw =
            bootVer < SA_BUNDLE_BOOT_VER || (install_requested && bootVer != SA_BUNDLE_BOOT_VER);
    app_need_update = true;

    found.identified = true;
    found.model = model.utf8_string();
    found.serial = serial.utf8_string();
    found.release = sa_eeprom_sys_cfg.release_ver;
    found.boot_ver = bootVer;
    r.ModelLine(wxT("Model    : ") + model);
    r.SerialLine(wxT("Serail ID: ") + serial);
    r.VersionLine(wxT("Version  : ") + version);
    status(wxT("  "));

    if (withLinkCheck && sa_comm_isOK(pHidDevice) < 0) {
        status(wxT("USB is unstable, please try other USB port"));
        return failed(SearchFailure::Unstable);
    }
    if (bootVer == kLegacyBootVer) {
        status(wxT("Please use V2.0.0 Firmware Update Tools"));
        return failed(SearchFailure::LegacyBootloader);
    }

    const uint32_t release = sa_eeprom_sys_cfg.release_ver;
    // An update cut off after its first record write: the application area
    // may hold the updater or half an application, whatever release the
    // record names, so "newest" would be a lie. Offer it as due instead; a
    // newer release still needs the user's yes to the older one.
    found.unfinished = unfinished;
    if (unfinished) {
        found.search_hint = kUnfinishedHint;
        found.search_hint_declined = kUnfinishedDeclinedHint;
        if (release > SA_TOOL_RELEASE_VER) return SEARCH_ADAPTER_NEWER;
        r.OfferUpdate(true);
        return SEARCH_READY;
    }
    if (release == SA_TOOL_RELEASE_VER) {
        status(kSameReleaseStatus);
        r.OfferUpdate(true);
        return SEARCH_READY;
    }
    if (release > SA_TOOL_RELEASE_VER) {
        status(wxT("Firmware is newest"));
        return SEARCH_ADAPTER_NEWER;
    }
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
        r.HintLine(found.search_hint);
        found.asked = true;
        if (r.AskDowngrade()) {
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
    found.hint = ready || result == SEARCH_FAILED ? found.search_hint
                 : declined                       ? found.search_hint_declined
                                                  : wxString();
    r.HintLine(found.hint);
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
