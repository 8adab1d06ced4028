// The update job: writes the firmware release the tool carries, as the last
// search decided it, with the settings backup before it and the record
// checks after it. It runs on the thread that ran the search and tells the
// user what happens only through a Reporter (app/jobs/reporter.h); it never
// waits for the user.
#pragma once

#include <cstdint>
#include <string>

#include "app/jobs/reporter.h"

namespace writer_lock {
class Lock;
}

namespace jobs {

// How an update ended.
enum class UpdateOutcome {
    Done,           // "Update Done"
    Failed,         // a step failed: failed_step, reason
    Stopped,        // a stop request ended it at a safe point
    NotFoundAgain,  // the adapter was not found again after its restart, or was unplugged since the search
    RefusedByGate,  // a test release, refused before anything was written
    LockedOut,      // another tool holds the adapter, or its lock could not be taken
    NothingToDo,    // no search offered anything to write
    NoAdapter,      // no adapter open
};

// What the last update did.
struct Updated {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    bool done = false;           // ended "Update Done"
    bool stopped = false;        // ended by a stop request
    bool locked_out = false;     // another tool holds the adapter, or its lock could not be taken
    // Where it failed, and why as the link said it (the HID library's
    // error text; empty when it gave none). unanswered: the adapter stopped
    // answering, rather than answering wrong.
    Step failed_step = Step::None;
    std::string reason;
    bool unanswered = false;
    uint32_t release_before = 0;  // the release the adapter's record named
    uint32_t release_after = 0;   // the release its record names now (as far as written)
    // A write reached the adapter (the first record write had begun): false
    // when the update ended before it, with nothing written.
    bool wrote = false;
    // The last record write had begun: the adapter's record may name this
    // release as installed and no longer show the update as unfinished, so
    // only a new update of the same release runs the lens and expert checks
    // that follow it. Set until the update ends, done or not.
    bool final_record_sent = false;
    bool refused_by_gate = false;  // the test release's gate refused it: nothing written
    // The bootloader version the adapter reported after its restart; 0 when
    // it was not restarted. No verdict: what the adapter does with the
    // updater image is its own business.
    uint16_t boot_after = 0;
    std::string backup_file;     // the settings backup saved before the first write
    std::string backup_problem;  // why none was saved (the system's words); empty when saved
    Hint hint;                   // the hint the update left
};

// The Update FW button's job, as the last search decided it. 0 when done.
int Update(Reporter& r, Updated& updated);

// Update with its support-log lines, holding lock for the adapter the
// search opened (taken here unless already held for it). An update that
// cannot take it refuses (the lock's reason on the hint line) and sends
// nothing. Then r.JobFinished(). Returns the job's result (-1 when refused).
int RunUpdate(Reporter& r, writer_lock::Lock& lock, Updated& updated);

}  // namespace jobs
