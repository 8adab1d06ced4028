// What a job tells the user, and the one thing it asks. A job never words
// what the user reads: it reports what happened (an outcome, a step) with the
// facts beside it, and each face says it in its own words and language. The
// window implements this with its labels, gauge, buttons and message boxes
// (app/window/main_dialog.h); the terminal with lines on standard error, a
// progress bar and a summary (app/terminal/terminal_jobs.h).
//
// Every call comes from the thread that runs the job. An implementation that
// must hand the call to another thread (the window's interface thread) keeps
// the order of the calls, and returns without waiting, except Notify and
// AskDowngrade, which wait for the user and give up on thread_stop.
#pragma once

#include <cstdint>
#include <string>

namespace jobs {

// What the status line says.
enum class Status {
    Searching,         // a search is under way
    Several,           // more than one adapter connected, none chosen
    NotConnected,      // none found, it would not open, or another tool holds it
    IncorrectAdapter,  // another model or variant (after its notice)
    Identified,        // identified, nothing to say yet
    Unstable,          // the link test failed
    LegacyBootloader,  // bootloader V0.1: the V2.0.0 tools' protocol
    SameRelease,       // the adapter has this tool's release
    AdapterNewer,      // the adapter has a newer release
};

// The parts of an update, and of a restore, as they begin (StepBegins) or
// where one failed.
enum class Step {
    None,
    Backup,       // the adapter's settings are read and saved
    Record,       // the system configuration record is written
    Updater,      // the bootloader-updater image is written
    Restart,      // the adapter restarts and is found again
    Application,  // the application image is written
    Records,      // the lens table and the expert settings are checked
    // The restore's.
    RestoreReading,
    RestoreLens,
    RestoreExpert,
    RestoreReadBack,
};

// What the hint line says: why, or what to do next.
struct Hint {
    enum class Kind {
        Empty,
        NoAdapter,           // none connected
        Several,             // more than one connected, none chosen
        NoPermission,        // listed, but the system did not let it open
        WouldNotOpen,        // listed, but it would not open: reason
        Busy,                // another tool holds the adapter
        LockFailed,          // its lock could not be taken: reason
        SmallReports,        // its HID reports are too short for the commands: reason (their lengths)
        Unanswered,          // it stopped answering while it was read: reason
        Unfinished,          // its record shows an update that did not finish
        UnfinishedDeclined,  // the same, after the older release was declined
        Failed,              // the update failed at step; reason when the link said why
        NotFoundAgain,       // not found again after the restart (or unplugged since the search)
        RefusedByGate,       // a test release, refused for a real adapter
        Finished,            // the update is done
        BackupProblem,       // done, but the settings backup was not saved: reason
    };
    Kind kind = Kind::Empty;
    Step step = Step::None;
    // The facts behind it, as the system or the HID library gave them
    // (untranslated): "No such device".
    std::string reason;
    // Failed: the adapter stopped answering (a report went unanswered),
    // rather than answering wrong.
    bool unanswered = false;

    static Hint Of(Kind kind, std::string reason = {}) {
        Hint h;
        h.kind = kind;
        h.reason = std::move(reason);
        return h;
    }
};

// A message the user must acknowledge.
struct Notice {
    enum class Kind {
        OtherModel,     // of another model: model (the adapter's), own (this tool's)
        OtherVariant,   // the Ramsel variant
        RecordDamaged,  // its system record was damaged; the defaults stand in
    };
    Kind kind;
    std::string model, own;
};

// The identity lines: of an adapter not (yet) identified, nothing but the
// labels; record_read false when its record was not read (a bootloader
// before V2.0).
struct Identity {
    bool identified = false;
    std::string model;
    bool record_read = false;
    uint32_t release = 0;
    std::string serial;
};

class Reporter {
public:
    virtual ~Reporter() = default;

    // The identity lines, as a search found them.
    virtual void IdentityShown(const Identity& identity) = 0;
    // The Version and Serial lines as an update has just recorded them.
    virtual void RecordWritten(uint32_t release, const std::string& serial) = 0;
    virtual void StatusShown(Status status) = 0;
    virtual void HintShown(const Hint& hint) = 0;

    // Whether an update, or a new search, may be started now.
    virtual void OfferUpdate(bool offered) = 0;
    virtual void OfferSearch(bool offered) = 0;
    // The update's end, done or failed, and no update on offer until a
    // search offers one again.
    virtual void UpdateEnded(bool done) = 0;

    // Progress in steps: how many the update has, how many are done.
    virtual void StepsPlanned(int steps) = 0;
    virtual void StepsDone(int steps) = 0;
    // What the job does from now on.
    virtual void StepBegins(Step step) = 0;
    // Blocks of the image being written that have gone out, of all its blocks.
    virtual void ImageProgress(uint32_t blocks_sent, uint32_t blocks_total) = 0;

    // A notice the user must see; returns once it is dismissed (or on
    // thread_stop).
    virtual void Notify(const Notice& notice) = 0;
    // Whether to offer the older release this tool carries to an adapter
    // with a newer one. A stop request counts as No.
    virtual bool AskDowngrade() = 0;

    // The job has ended; nothing above follows for it.
    virtual void JobFinished() = 0;
};

}  // namespace jobs
