/*
 * Finds which connected adapter a user means, by serial, by port or by both. Without a serial the
 * system's list of places is enough, so nothing is opened; with one, each listed adapter is
 * locked, opened, read and closed in turn, and the results are then matched. Reading goes through
 * the process-wide handle and records that a search also uses, so the two must not run at the same
 * time.
 */
#include "app/jobs/adapter_list.h"

#include <cerrno>
#include <cstring>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/sys_cfg_record.h"
#include "app/jobs/adapter_rules.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace jobs {

namespace {

using namespace adapter_rules;

// Reads the adapter just opened into l, as Search reads it.
void ReadOpened(ListedAdapter& l) {
    if (sa_get_config(pHidDevice, &sa_cfg) < 0) {
        l.problem = "does not answer";
        return;
    }
    // The product code is the top three bits: 0xA0 >> 5 is 5, this tool's own, while 0x60 gives 3,
    // another model. 0xA1 also gives 5 and is turned away by the variant bit below.
    const unsigned product = static_cast<unsigned>(sa_cfg.hwVer) >> kProductCodeShift;
    if (product != kOwnProductCode) {
        l.problem = std::string("another model (") + sa_product_name_tbl[product] + ")";
        return;
    }
    if (sa_cfg.hwVer & kVariantBit) {
        l.problem = "the Ramsel variant, not Ramsel-Q";
        return;
    }
    l.boot_ver = sa_cfg.bootVer;
    if (sa_cfg.bootVer <= kLegacyBootVer) {
        l.problem = "bootloader V0.1: use the V2.0.0 update tools";
        return;
    }
    if (sa_eeprom_sys_cfg_read(pHidDevice) < 0) {
        l.problem = "does not answer";
        return;
    }
    if (sa_eeprom_sys_cfg_check() != 0) {
        // In memory only, as the search shows a damaged record.
        sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
        l.record_sound = false;
    } else {
        // Judged on a sound record only: the defaults put in place of a damaged one say nothing
        // about an earlier update.
        l.unfinished = RecordShowsUnfinished(sa_eeprom_sys_cfg);
    }
    // Set only once every check has passed, so each early return above leaves it false with
    // problem filled in.
    l.read = true;
    l.model = ModelText();
    l.serial = sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string();
    l.release = sa_eeprom_sys_cfg.release_ver;
}

}  // namespace

std::vector<ListedAdapter> ListAdapters() {
    // What a search read stays as it was.
    const HIDSA_SYS_CONFIG kept_cfg = sa_cfg;
    const sa_eeprom_sys_cfg_t kept_record = sa_eeprom_sys_cfg;
    std::vector<ListedAdapter> listed;
    // One the system cannot place is opened by the path it is listed at,
    // under the lock of every adapter without a place: one at a time.
    for (const sa_hid_listed_t& at : sa_hid_list(SA_USB_VID, SA_USB_PID)) {
        const std::string& location = at.location;
        ListedAdapter l;
        l.location = location;
        l.path = at.path;
        writer_lock::Lock lock;
        if (!lock.Take(location)) {
            l.busy = lock.Busy();
            l.problem = lock.Busy() ? "another tool is using it" : lock.Why();
        } else {
            const int res = sa_hid_reconnect_at(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, location,
                                                location.empty() ? at.path : std::string());
            if (res < 0)
                l.problem = "gone";
            else if (!pHidDevice)
                l.problem = std::string("would not open: ") + std::strerror(sa_hid_open_failure().error);
            else
                ReadOpened(l);
            // Closed while this pass still holds the lock, and cleared so that the next adapter
            // does not start with a stale handle.
            if (pHidDevice) hid_close(pHidDevice);
            pHidDevice = nullptr;
        }
        listed.push_back(std::move(l));
    }
    sa_cfg = kept_cfg;
    sa_eeprom_sys_cfg = kept_record;
    return listed;
}

Picked PickAdapter(bool by_serial, const std::string& serial, bool by_port, const std::string& port,
                   Target& target, std::vector<ListedAdapter>& listed) {
    target = Target{};
    listed.clear();
    const std::vector<std::string> locations = sa_hid_locations(SA_USB_VID, SA_USB_PID);
    if (!by_serial && !by_port) {
        if (locations.size() <= 1) return Picked::Any;
        for (const std::string& l : locations) {
            listed.emplace_back();
            listed.back().location = l;
        }
        return Picked::Several;
    }
    if (!by_serial) {
        for (const std::string& l : locations)
            if (l == port) {
                target = Target{true, port, {}};
                return Picked::Target;
            }
        return Picked::NotThere;
    }
    listed = ListAdapters();
    const ListedAdapter* match = nullptr;
    int matches = 0;
    bool busy = false;
    for (const ListedAdapter& l : listed) {
        if (by_port && l.location != port) continue;
        // A busy adapter at the port asked for has no serial to compare, so it is noted before
        // unread entries are skipped.
        busy = busy || l.busy;
        if (!l.read || l.serial != serial) continue;
        // Points into listed, which must not grow or be reordered while match is in use.
        match = &l;
        ++matches;
    }
    if (matches > 1) return Picked::SameSerial;
    // Busy counts only when nothing matched: one readable match wins even if another adapter is
    // held and might carry the same serial.
    if (matches == 0) return busy ? Picked::Busy : Picked::NotThere;
    if (match->location.empty()) {
        // Alone on the bus, it needs no target: a search without one finds it.
        if (listed.size() == 1) return Picked::Any;
        // Nothing but the path it is listed at tells it from the others.
        target = Target{true, std::string(), match->path};
        return Picked::Target;
    }
    target = Target{true, match->location, {}};
    return Picked::Target;
}

}  // namespace jobs
