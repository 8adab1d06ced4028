// The restore of a settings backup (app/files/settings_backup.h): the lens
// table and the expert settings of the file go back onto the adapter it was
// taken from. Like the update it is a job: it finds the adapter by the rules
// of Search (app/jobs/adapter_rules.h), under the adapter's lock, writes with
// the record functions the update job uses and proves what it wrote by
// reading it back, and tells its steps through a Reporter (StepBegins). The
// system record is never written: it belongs to the firmware.
//
// In two halves, so that a face can show what will change and ask before
// anything is written: PlanRestore opens and reads the adapter and decides,
// RunRestore writes. Both run on the thread that owns the adapter, which the
// face keeps open (and locked) from the first to the second. A restore cut
// off part-way is finished by running it again.
#pragma once

#include <string>
#include <vector>

#include "adapter/lens_table.h"
#include "app/files/settings_backup.h"
#include "app/jobs/search_job.h"

namespace writer_lock {
class Lock;
}

namespace jobs {

// How a restore, or its plan, ended; every end but Failed has written nothing.
enum class RestoreEnd {
    Ready,             // planned: something to write
    AlreadyHeld,       // planned: the adapter holds these settings already
    Done,              // written and read back as planned
    NoAdapter,         // none connected (at the target's place)
    Several,           // more than one connected, none chosen
    WouldNotOpen,      // listed, but it would not open
    Busy,              // another tool holds the adapter
    LockFailed,        // its lock could not be taken
    Unanswered,        // it does not answer
    OtherModel,        // another model, or the Ramsel variant
    LegacyBootloader,  // bootloader V0.1
    OtherSerial,       // the backup is of another adapter, and force was not given
    Failed,            // a write or the read-back failed: run the restore again
    Stopped,           // a stop request, honoured between two records: run the restore again
};

struct RestorePlan {
    settings_backup::File backup;
    std::string adapter_serial;     // as Search shows it
    sa_eeprom_lens_info_tbl_t lens{};  // what the lens table is to hold
    bool write_lens = false;
    bool write_expert = false;
    // What changes, a line each: "lens entry  0: restored", "expert settings: same", ...
    std::vector<std::string> changes;
};

// Opens the adapter of target (the one connected by default), takes its
// lock, checks it is one this tool serves, reads its settings and decides
// what the backup changes. The adapter stays open, its lock held, for
// RunRestore. why says what stopped it (a sentence without the terminal's
// options).
RestoreEnd PlanRestore(Reporter& r, const settings_backup::File& backup, const Target& target, bool force,
                       writer_lock::Lock& lock, RestorePlan& plan, std::string& why);

// Writes what plan says needs writing and reads it all back: Done, Failed
// with why, or Stopped when a stop request (thread_stop) came: each record
// is written and read back whole first, and the next record is not begun.
// Then r.JobFinished().
RestoreEnd RunRestore(Reporter& r, const RestorePlan& plan, std::string& why);

}  // namespace jobs
