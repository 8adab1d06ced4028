// Finding and identifying the adapter. SearchDevice runs on the worker: every
// label, gauge and button change goes through the dialog's setters and every
// message box through ShowMessageBoxForWorker, so they take effect on the
// interface thread in the order written here.
#include <cerrno>
#include <cstring>

#include <wx/msgdlg.h>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/sys_cfg_record.h"
#include "app/adapter_rules.h"
#include "app/main_dialog.h"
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
const wxString kUnfinishedHint = wxT("The last update did not finish: press Update FW to complete it.");
// The same when the user declined the older release that would complete it.
const wxString kUnfinishedDeclinedHint =
    wxT("The last update did not finish: press Search and answer Yes to complete it.");

// Two adapters side by side would leave it to the order the system lists them
// in which one the update writes: the user must choose.
const wxString kSeveralAdaptersHint = wxT("Unplug all adapters but the one to update, then press Search.");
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

// release_ver as the dialog shows it: bits 8-15 and 0-7 (0x30113 is V1.19).
wxString ReleaseText(uint32_t release_ver) {
    return wxString::Format("V%d.%02d", static_cast<int>((release_ver >> 8) & 0xFF),
                            static_cast<int>(release_ver & 0xFF));
}

}  // namespace

int MainDialog::SearchDevice(bool withLinkCheck) {
    app_need_update = false;
    bootloader_need_update_by_bundle_fw = false;
    m_searchHint.clear();
    m_searchHintDeclined.clear();

    SetModelText(wxT("Model    :"));
    SetVersionText(wxT("Version  :"));
    SetSerialText(wxT("Serail ID:"));
    SetStatusText(wxT("Searching Device...."));
    UiUpdate(false);
    SetHintText(wxEmptyString);
    SetGaugeValue(0);

    if (sa_hid_count(SA_USB_VID, SA_USB_PID) > 1) {
        SetStatusText(wxT("More than one adapter connected"));
        m_searchHint = kSeveralAdaptersHint;
        return SEARCH_FAILED;
    }
    if (sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID) < 0) {
        SetStatusText(wxT("Unable To Connect to Device"));
        return SEARCH_FAILED;
    }
    const wxString model = wxString(kVendorName) + " " + kModelName;
    if (!pHidDevice) {  // listed, but it would not open
        SetStatusText(wxT("Unable To Connect to Device"));
        m_searchHint = OpenFailureHint(sa_hid_open_failure());
        return SEARCH_FAILED;
    }

    // The command layer has reported a failed read; the status line keeps
    // "Searching Device....".
    if (sa_get_config(pHidDevice, &sa_cfg) < 0) return SEARCH_FAILED;

    // Shown when the adapter's record is not read below.
    wxString version = wxT(" V0.1.0 ");
    wxString serial = wxT("000000000000");

    // hwVer is one byte, so the code always indexes the eight-entry table.
    const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
    if (product != kOwnProductCode) {
        ShowMessageBoxForWorker(
            wxString::Format("This Adapter is for %s, not %s,  Please confirm you are using correct FW Update Tools",
                             sa_product_name_tbl[product], sa_product_name_tbl[kOwnProductCode]),
            kBoxCaption, kInfoBoxStyle);
        SetStatusText(wxT("Incorrect Adapter"));
        return SEARCH_FAILED;
    }
    if (sa_cfg.hwVer & kVariantBit) {
        ShowMessageBoxForWorker(
            wxT("This Adapter is for Ramsel, not for Ramsel-Q,  Please confirm you are using correct FW Update Tools"),
            kBoxCaption, kInfoBoxStyle);
        SetStatusText(wxT("Incorrect Adapter"));
        return SEARCH_FAILED;
    }

    const uint16_t bootVer = sa_cfg.bootVer;
    bool unfinished = false;
    bool install_requested = false;
    if (bootVer > kLegacyBootVer) {
        if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) return SEARCH_FAILED;
        if (sa_eeprom_sys_cfg_check() != 0) {
            // Nothing is written here: the defaults stand in until an update
            // rewrites the record.
            sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
            ShowMessageBoxForWorker(wxT("System Informations was corrupted, need to update again"), kBoxCaption,
                                    kInfoBoxStyle);
        } else {
            install_requested = (sa_eeprom_sys_cfg.flags & kFlagsInstallUpdater) != 0;
            unfinished = install_requested || sa_eeprom_sys_cfg.fw_state == kFwStateAppPending;
        }
        version = ReleaseText(sa_eeprom_sys_cfg.release_ver);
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

    SetModelText(wxT("Model    : ") + model);
    SetSerialText(wxT("Serail ID: ") + serial);
    SetVersionText(wxT("Version  : ") + version);
    SetStatusText(wxT("  "));

    if (withLinkCheck && sa_comm_isOK(pHidDevice) < 0) {
        SetStatusText(wxT("USB is unstable, please try other USB port"));
        return SEARCH_FAILED;
    }
    if (bootVer == kLegacyBootVer) {
        SetStatusText(wxT("Please use V2.0.0 Firmware Update Tools"));
        return SEARCH_FAILED;
    }

    const uint32_t release = sa_eeprom_sys_cfg.release_ver;
    // An update cut off after its first record write: the application area
    // may hold the updater or half an application, whatever release the
    // record names, so "newest" would be a lie. Offer it as due instead; a
    // newer release still needs the user's yes to the older one.
    if (unfinished) {
        m_searchHint = kUnfinishedHint;
        m_searchHintDeclined = kUnfinishedDeclinedHint;
        if (release > SA_TOOL_RELEASE_VER) return SEARCH_ADAPTER_NEWER;
        UiUpdate(true);
        return SEARCH_READY;
    }
    if (release == SA_TOOL_RELEASE_VER) {
        SetStatusText(wxT("Firmware is newest, Click 'Update' to update again"));
        UiUpdate(true);
        return SEARCH_READY;
    }
    if (release > SA_TOOL_RELEASE_VER) {
        SetStatusText(wxT("Firmware is newest"));
        return SEARCH_ADAPTER_NEWER;
    }
    UiUpdate(true);
    return SEARCH_READY;
}

void MainDialog::UiUpdateEepromSysCfg() {
    SetVersionText(wxT("Version  : ") + ReleaseText(sa_eeprom_sys_cfg.release_ver));
    SetSerialText(wxString::Format("Serial ID: %s", sa_eeprom_serial_text(sa_eeprom_sys_cfg)));
}
