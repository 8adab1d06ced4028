// The search job: finds the one adapter (or the one the user picked), opens
// and identifies it, and decides what an update would write. It runs on a
// thread that owns the adapter (the window's worker, or the terminal's own
// thread) and tells the user what happens only through a Reporter
// (app/jobs/reporter.h), as outcomes and facts; the faces word them.
//
// What a search found and decided for the update lives in the command
// layer's state (pHidDevice, sa_cfg, sa_eeprom_sys_cfg, app_need_update,
// bootloader_need_update_by_bundle_fw), which an update then acts on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/sys_cfg_record.h"
#include "adapter/report_lengths.h"
#include "app/jobs/reporter.h"

// Results of jobs::Search.
enum {
    SEARCH_FAILED = 0,         // no adapter, the wrong one, a failed read or an unusable link
    SEARCH_READY = 1,          // identified; Update FW is offered
    SEARCH_ADAPTER_NEWER = 2,  // the adapter carries a newer release: ask before offering it
};

namespace writer_lock {
class Lock;
}

namespace jobs {

// Which adapter a job is for. By default the one adapter connected (a
// search refuses several, as the window does); a face that lets the user
// pick one among several names where it is plugged in (a USB port path
// from sa_hid_locations), and only the adapter there is opened or counted.
struct Target {
    bool chosen = false;
    std::string location;
    // Of an adapter the system cannot place (location empty): the path it
    // was listed at, the only thing that tells it from the others there.
    std::string path;
};

// How a search ended.
enum class SearchOutcome {
    NotFound,          // none listed (at the chosen place)
    Several,           // more than one connected, none chosen
    WouldNotOpen,      // listed, but it would not open
    LockedOut,         // another tool holds it, or its lock could not be taken
    Unanswered,        // its configuration or system record could not be read
    OtherModel,        // another model
    OtherVariant,      // the Ramsel variant
    Unstable,          // the link test failed
    LegacyBootloader,  // bootloader V0.1: the V2.0.0 tools' protocol
    SmallReports,      // its HID reports cannot carry the commands: nothing was sent
    Older,             // an older release: the update is offered
    Newest,            // this tool's release: offered again
    Newer,             // a newer release, and the user took the older one
    NewerDeclined,     // a newer release, and the user kept it
    Unfinished,        // its record shows an update that did not finish: offered
};

// What the last search found, for a face that shows facts rather than lines.
struct Found {
    SearchOutcome outcome = SearchOutcome::NotFound;
    int search = SEARCH_FAILED;
    bool identified = false;   // the adapter answered and is of this tool's model
    bool record_sound = true;  // false: its system record was damaged (defaults shown)
    bool unfinished = false;   // its record shows an update that did not finish
    bool asked = false;        // the downgrade question was asked
    bool locked_out = false;   // another tool holds the adapter, or its lock could not be taken
    bool offered = false;      // an update is on offer at the end
    std::string model;         // "Torva Ramsel-Q" once identified
    std::string serial;        // as the window shows it
    uint32_t release = 0;      // the release its record names (the defaults' when damaged)
    uint16_t boot_ver = 0;     // its bootloader version
    std::string location;      // its USB location; empty when the system cannot place it
    sa_report_lengths_t reports;  // the lengths of its HID reports, once opened
    Status status = Status::Searching;  // the status the search left
    Hint hint;                          // the hint the search left
};

// Finds, opens and identifies the adapter, shows its identity and sets the
// update flags; returns a SEARCH_* result and leaves what it found in found.
// With lock, the adapter's lock is taken as soon as the adapter is open,
// before its first command; when it cannot be, the adapter is closed again
// and the search fails (found.locked_out). Only the target's adapter is
// looked for.
int Search(Reporter& r, bool withLinkCheck, Found& found, writer_lock::Lock* lock = nullptr,
           const Target& target = {});

// The Search button's job: Search, the downgrade question when the adapter
// is newer, the hint, and whether Update FW is offered. 0 when it is.
int Connect(Reporter& r, Found& found, writer_lock::Lock* lock = nullptr, const Target& target = {});

// Connect with its support-log lines, holding lock once the adapter is open
// (a lock already held for that adapter is kept); then r.JobFinished().
int RunSearch(Reporter& r, writer_lock::Lock& lock, Found& found, const Target& target = {});

// The parts an update would write now, in order ("bootloader-updater",
// "application"); empty when nothing is due.
std::vector<std::string> PartsToWrite();
// The steps of the progress for those parts; 0 when nothing is due.
int StepsToWrite();

// A bootloader version as the log and the terminal show it (0x0204 is V2.4).
std::string BootText(uint16_t boot_ver);
// The model this tool serves: "Torva Ramsel-Q".
std::string ModelText();
// Whether a sound system record shows an update that did not finish: its
// install request of the updater, or the application still to come.
bool RecordShowsUnfinished(const sa_eeprom_sys_cfg_t& record);

}  // namespace jobs
