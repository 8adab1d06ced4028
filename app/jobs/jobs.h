// The jobs: what the tool does with an adapter, whichever face started it.
// Search finds and identifies the one adapter and decides what an update
// would write; Update writes the release the tool carries, with the settings
// backup before it and the record checks after it. Both run on a thread that
// owns the adapter (the window's worker, or the terminal's own thread), hold
// the writers' lock (app/jobs/writer_lock.h) and leave one support-log line
// as they start and one as they end.
//
// A job tells the user what happens only through a Reporter
// (app/jobs/reporter.h). The faces (app/window, app/terminal) include the
// jobs; nothing here includes a face.
//
// What a search found and decided for the update lives in the command
// layer's state (pHidDevice, sa_cfg, sa_eeprom_sys_cfg, app_need_update,
// bootloader_need_update_by_bundle_fw), which an update then acts on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "adapter/report_lengths.h"
#include "adapter/sys_cfg_record.h"
#include "app/jobs/reporter.h"

// Jobs of the worker thread.
enum {
    JOB_CONNECT = 3,
    JOB_UPDATE = 4,
};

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

// Why a search found nothing to offer, for a face that words it its own way.
enum class SearchFailure {
    None,              // the adapter was found and read
    NoAdapter,         // none listed (at the chosen place)
    Several,           // more than one connected, none chosen
    WouldNotOpen,      // listed, but it would not open
    LockedOut,         // another tool holds it, or its lock could not be taken
    Unanswered,        // its configuration or system record could not be read
    OtherModel,        // another model, or the Ramsel variant
    Unstable,          // the link test failed
    LegacyBootloader,  // bootloader V0.1: the V2.0.0 tools' protocol
    SmallReports,      // its HID reports cannot carry the commands: nothing was sent
};

// The window's words that name its buttons (or, for the first, its
// status line while a search runs), for a face that has none of them to say
// what to run instead.
namespace window_words {
extern const wxString kSearching;             // "Searching Device...."
extern const wxString kSameReleaseStatus;     // "Firmware is newest, Click 'Update' to update again"
extern const wxString kUnfinishedHint;        // "... press Update FW to complete it."
extern const wxString kUnfinishedDeclinedHint;  // "... press Search and answer Yes to complete it."
extern const wxString kSeveralAdaptersHint;   // "Unplug all adapters but the one to update, then press Search."
extern const wxString kTryAgainHint;          // "Press Search, then Update FW to try again."
extern const wxString kNotFoundAgainHint;     // "... press Search, then Update FW."
}  // namespace window_words

// What the last search found, for a face that shows facts rather than lines.
struct Found {
    int search = SEARCH_FAILED;
    SearchFailure failure = SearchFailure::None;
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
    sa_report_lengths_t reports;  // the lengths of its HID reports, once opened
    wxString status, hint;     // the status and hint lines the search left
    // The search's hint (why it found nothing to offer, or that the record
    // shows an unfinished update), and the one shown instead when the user
    // declines the older release that would complete it.
    wxString search_hint, search_hint_declined;
};

// What the last update did.
struct Updated {
    bool done = false;           // ended "Update Done"
    bool stopped = false;        // ended by a stop request
    bool locked_out = false;     // another tool holds the adapter, or its lock could not be taken
    uint32_t release_before = 0;  // the release the adapter's record named
    uint32_t release_after = 0;   // the release its record names now (as far as written)
    // The record after the application is written, but the lens and expert
    // checks that follow it have not ended: the record no longer shows the
    // update as unfinished, so only a new update of the same release (the
    // window's Update FW, which a search offers again) runs the checks.
    bool checks_pending = false;
    // A write reached the adapter (the first record write had begun): false
    // when the update ended before it, with nothing written.
    bool wrote = false;
    // The last record write had begun: the adapter's record may name this
    // release as installed, so only a new update of the same release runs
    // what came after it.
    bool final_record_sent = false;
    bool refused_by_gate = false;  // the test release's gate refused it: nothing written
    // The bootloader version the adapter reported after its restart; 0 when
    // it was not restarted. No verdict: what the adapter does with the
    // updater image is its own business.
    uint16_t boot_after = 0;
    std::string backup_file;     // the settings backup saved before the first write
    wxString backup_problem;     // why none was saved; empty when saved
    wxString status, hint;
};

// Finds, opens and identifies the adapter, reports the Model, Version and
// Serial lines and sets the update flags; returns a SEARCH_* result and
// leaves what it found in found. With lock, the adapter's lock is taken as
// soon as the adapter is open, before its first command; when it cannot be,
// the adapter is closed again and the search fails with the lock's reason as
// its hint (found.locked_out).
// Only the target's adapter is looked for.
int Search(Reporter& r, bool withLinkCheck, Found& found, writer_lock::Lock* lock = nullptr,
           const Target& target = {});

// The Search button's job: Search, the downgrade question when the adapter
// is newer, the hint, and whether Update FW is offered. 0 when it is.
int Connect(Reporter& r, Found& found, writer_lock::Lock* lock = nullptr, const Target& target = {});

// The Update FW button's job, as the last Connect decided it. 0 after
// "Update Done".
int Update(Reporter& r, Updated& updated);

// Runs job with its support-log lines, holding the lock of the adapter it
// talks to (taken by the search once the adapter is open, by the update
// before it starts; a lock already held for that adapter is kept). A job
// that cannot take it refuses with the lock's reason on the hint line and
// sends nothing. Then r.JobFinished(). Returns the job's result (-1 when
// refused). A search looks for target's adapter only; an update writes the
// adapter its search opened.
int Run(int job, Reporter& r, writer_lock::Lock& lock, Found& found, Updated& updated,
        const Target& target = {});

// The parts an update would write now, in order ("bootloader-updater",
// "application"); empty when nothing is due.
std::vector<std::string> PartsToWrite();
// The steps of the progress for those parts; 0 when nothing is due.
int StepsToWrite();

// A bootloader version as the log and the terminal show it (0x0204 is V2.4).
std::string BootText(uint16_t boot_ver);
// The model this tool serves, as the Model line shows it: "Torva Ramsel-Q".
std::string ModelText();
// Whether a sound system record shows an update that did not finish: its
// install request of the updater, or the application still to come.
bool RecordShowsUnfinished(const sa_eeprom_sys_cfg_t& record);
// The Version and Serial lines an update leaves, from the record it wrote.
wxString VersionLine(const sa_eeprom_sys_cfg_t& record);
wxString SerialLineAfterUpdate(const sa_eeprom_sys_cfg_t& record);

}  // namespace jobs
