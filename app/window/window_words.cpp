#include "app/window/window_words.h"

#include <wx/intl.h>

#include "firmware/release.h"

namespace window_words {

namespace {

using Kind = jobs::Hint::Kind;
using jobs::Step;

wxString U8(const std::string& s) { return wxString::FromUTF8(s); }

// Where an update failed: the adapter stopped answering (with the HID
// library's reason), or the part could not be done.
wxString Failed(const jobs::Hint& h) {
    const bool why = h.unanswered && !h.reason.empty();
    const wxString reason = U8(h.reason);
    switch (h.step) {
        case Step::Backup:
            return why ? wxString::Format(_("The adapter stopped answering while its settings were read (%s): check "
                                            "its cable, press Search, then Update FW."),
                                          reason)
                       : _("The adapter's settings could not be read: press Search, then Update FW to try again.");
        case Step::Record:
            return why ? wxString::Format(_("The adapter stopped answering while its system record was written (%s): "
                                            "check its cable, press Search, then Update FW."),
                                          reason)
                       : _("The adapter did not keep its system record: press Search, then Update FW to try again.");
        case Step::Updater:
            return why ? wxString::Format(_("The adapter stopped answering while the bootloader updater was written "
                                            "(%s): check its cable, press Search, then Update FW."),
                                          reason)
                       : _("The adapter did not accept the bootloader updater: press Search, then Update FW to try "
                           "again.");
        case Step::Restart:
            return why ? wxString::Format(_("The adapter stopped answering while it restarted (%s): check its cable, "
                                            "press Search, then Update FW."),
                                          reason)
                       : _("The adapter did not restart as expected: press Search, then Update FW to try again.");
        case Step::Application:
            return why ? wxString::Format(_("The adapter stopped answering while the application was written (%s): "
                                            "check its cable, press Search, then Update FW."),
                                          reason)
                       : _("The adapter did not accept the application: press Search, then Update FW to try again.");
        case Step::Records:
            return why ? wxString::Format(_("The adapter stopped answering while the lens table and expert settings "
                                            "were checked (%s): check its cable, press Search, then Update FW."),
                                          reason)
                       : _("The lens table and expert settings could not be checked: press Search, then Update FW to "
                           "try again.");
        default:
            return _("Press Search, then Update FW to try again.");
    }
}

}  // namespace

wxString Status(jobs::Status status) {
    using S = jobs::Status;
    switch (status) {
        case S::Searching: return _("Searching Device....");
        case S::Several: return _("More than one adapter connected");
        case S::NotConnected: return _("Unable To Connect to Device");
        case S::IncorrectAdapter: return _("Incorrect Adapter");
        case S::Identified: return wxT("  ");
        case S::Unstable: return _("USB is unstable, please try other USB port");
        case S::LegacyBootloader: return _("Please use V2.0.0 Firmware Update Tools");
        case S::SameRelease: return _("Firmware is newest, Click 'Update' to update again");
        case S::AdapterNewer: return _("Firmware is newest");
    }
    return wxString();
}

wxString StepHint(jobs::Step step) {
    using S = jobs::Step;
    switch (step) {
        case S::Backup: return _("Saving the adapter's settings");
        case S::Updater: return _("Writing the bootloader updater");
        // The adapter is away from the bus while it restarts: unplugged then,
        // it comes back without an application.
        case S::Restart: return _("Restarting the adapter: do not unplug it");
        case S::Application: return _("Writing the application");
        case S::Records: return _("Checking the lens table and expert settings");
        default: return wxString();
    }
}

wxString Hint(const jobs::Hint& h) {
    switch (h.kind) {
        case Kind::Empty: return wxString();
        case Kind::NoAdapter: return _("Connect the adapter by USB, then press Search.");
        case Kind::Several: return _("Unplug all adapters but the one to update, then press Search.");
        case Kind::NoPermission:
            return _("No permission to open the adapter: install the package (it adds a udev rule), then unplug and "
                     "plug in the adapter.");
        case Kind::WouldNotOpen: return wxString::Format(_("The adapter would not open (%s): unplug it and plug it in again, then press Search."),
                                    U8(h.reason));
        case Kind::Busy: return _("Another Ramsel-Q tool is using the adapter: try again when it has finished.");
        // The lock's own account: a path and the system's reason.
        case Kind::LockFailed: return U8(h.reason);
        case Kind::SmallReports:
            return wxString::Format(_("The adapter's HID reports are too short for its commands (%s; at least "
                                      "feature 20 and output 64 bytes are needed): nothing was sent to it."),
                                    U8(h.reason));
        case Kind::Unanswered:
            return h.reason.empty() ? _("The adapter stopped answering while it was read: unplug it and plug it in "
                                        "again, then press Search.")
                                    : wxString::Format(_("The adapter stopped answering while it was read (%s): unplug "
                                                         "it and plug it in again, then press Search."),
                                                       U8(h.reason));
        case Kind::Unfinished: return _("The last update did not finish: press Update FW to complete it.");
        case Kind::UnfinishedDeclined:
            return _("The last update did not finish: press Search and answer Yes to complete it.");
        case Kind::Failed: return Failed(h);
        case Kind::NotFoundAgain:
            return _("The adapter was not found again after its restart: plug it back into the USB port it was in, "
                     "press Search, then Update FW.");
        case Kind::RefusedByGate:
            return _("This build carries a test firmware release, which is not for real adapters: nothing was "
                     "written.");
        case Kind::Finished: return _("Finished");
        case Kind::BackupProblem: return wxString::Format(_("Settings backup could not be saved: %s"), U8(h.reason));
    }
    return wxString();
}

wxString Notice(const jobs::Notice& n) {
    using K = jobs::Notice::Kind;
    switch (n.kind) {
        case K::OtherModel:
            return wxString::Format(
                _("This Adapter is for %s, not %s,  Please confirm you are using correct FW Update Tools"),
                U8(n.model), U8(n.own));
        case K::OtherVariant:
            return _("This Adapter is for Ramsel, not for Ramsel-Q,  Please confirm you are using correct FW Update "
                     "Tools");
        case K::RecordDamaged: return _("System Informations was corrupted, need to update again");
    }
    return wxString();
}

wxString ModelLine(const jobs::Identity& id) {
    return id.identified ? _("Model    : ") + U8(id.model) : _("Model    :");
}

wxString VersionLine(const jobs::Identity& id) {
    if (!id.identified) return _("Version  :");
    return _("Version  : ") + (id.record_read ? wxString(sa_release_text(id.release)) : wxString(wxT(" V0.1.0 ")));
}

wxString SerialLine(const jobs::Identity& id) {
    return id.identified ? _("Serail ID: ") + U8(id.serial) : _("Serail ID:");
}

wxString VersionLineAfterUpdate(uint32_t release) { return _("Version  : ") + wxString(sa_release_text(release)); }

wxString SerialLineAfterUpdate(const std::string& serial) {
    return wxString::Format(_("Serial ID: %s"), U8(serial));
}

wxString UpdateEnded(bool done) { return done ? _("Update Done") : _("Update Fail"); }

}  // namespace window_words
