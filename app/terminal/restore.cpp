/*
 * Puts a settings backup back onto an adapter from the command line, and lists the backups in a
 * folder, turning each outcome into a message and an exit status. A restore loads the file, picks
 * an adapter, plans the changes, prints them, asks unless told not to, and hands the same plan to
 * the job that writes. The listing and the planned changes go to out, while the question, steps
 * and errors go to err, so out can be piped. An interrupt seen before the writing job ends with
 * kInterrupted; a stop the job itself reports ends as a failure that asks for another run.
 */
#include "app/terminal/restore.h"

#include "app/terminal/terminal_words.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/files/settings_backup.h"
#include "app/files/state_folder.h"
#include "app/jobs/restore_job.h"
#include "app/jobs/writer_lock.h"
#include "app/terminal/console.h"
#include "app/terminal/exit_status.h"
#include "app/terminal/stop_signals.h"
#include "firmware/release.h"

namespace restore {

namespace {

using console::kProgram;
namespace fs = std::filesystem;
namespace sb = settings_backup;

// Hands status back unchanged, so a caller can print and return in one statement.
int Refuse(std::FILE* err, const std::string& why, int status) {
    std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
    return status;
}

// Nothing has been written when these refuse.
const std::string kNothingWritten = "; nothing was written";
// Takes the place of kNothingWritten for Failed and Stopped, where the adapter may hold part of
// the backup.
const std::string kRunAgain = "; run the same command again to finish the restore";

// The restore's steps on err, as lines of their own.
class RestoreFace : public jobs::Reporter {
public:
    explicit RestoreFace(std::FILE* err) : m_err(err) {}
    void IdentityShown(const jobs::Identity&) override {}
    void RecordWritten(uint32_t, const std::string&) override {}
    void StatusShown(jobs::Status) override {}
    void HintShown(const jobs::Hint&) override {}
    void OfferUpdate(bool) override {}
    void OfferSearch(bool) override {}
    void UpdateEnded(bool) override {}
    void StepsPlanned(int) override {}
    void StepsDone(int) override {}
    void StepBegins(jobs::Step step) override {
        std::fprintf(m_err, "%s...\n", terminal_words::Step(step).c_str());
        // Flushed so that the step is seen while it runs, even where err is buffered.
        std::fflush(m_err);
    }
    void ImageProgress(uint32_t, uint32_t) override {}
    void Notify(const jobs::Notice& notice) override {
        std::fprintf(m_err, "%s: %s\n", kProgram, terminal_words::Notice(notice).c_str());
    }
    // With this face a job gets no consent to a downgrade; the restore's one question is asked in
    // Run, before the job.
    bool AskDowngrade() override { return false; }
    void JobFinished() override {}

private:
    std::FILE* m_err;
};

// How a refused or failed restore ends, and what the terminal adds to its why.
int Ended(jobs::RestoreEnd end, const std::string& why, std::FILE* err) {
    using E = jobs::RestoreEnd;
    switch (end) {
        case E::NoAdapter:
        case E::OtherModel:
            // Both ends give kNotFound, but with no adapter there was nothing to write to, so the
            // note is left out.
            return Refuse(err, end == E::NoAdapter ? why : why + kNothingWritten, exit_status::kNotFound);
        case E::Several:
            return Refuse(err,
                          why + ": pick one with --serial SERIAL or --port LOCATION ('ramsel-q-update --list' shows "
                                "them)" + kNothingWritten,
                          exit_status::kFailed);
        case E::Busy:
            // The busy text is a sentence of its own.
            return Refuse(err, why, exit_status::kBusy);
        case E::OtherSerial:
            return Refuse(err, why + kNothingWritten + " (--force restores it all the same)",
                          exit_status::kNothingWritten);
        case E::Failed:
            return Refuse(err, why + kRunAgain, exit_status::kFailed);
        case E::Stopped:
            // Stopped is kFailed, not kInterrupted, which scripts may read as nothing written.
            return Refuse(err, why + " (no record is left half-written)" + kRunAgain, exit_status::kFailed);
        case E::WouldNotOpen:
            return Refuse(err, why, exit_status::kFailed);
        default:
            // A RestoreEnd added later lands here and claims that nothing was written, so one that
            // can follow a write needs its own case.
            return Refuse(err, why + kNothingWritten, exit_status::kFailed);
    }
}

}  // namespace

// An empty dir means there is no state folder, and the reason stands in for its path. Finding no
// backups is still kDone, with out left empty.
int ListBackups(const fs::path& dir, std::FILE* out, std::FILE* err) {
    const std::vector<sb::Listed> found = dir.empty() ? std::vector<sb::Listed>() : sb::List(dir);
    if (found.empty())
        std::fprintf(err, "%s: no settings backups in %s\n", kProgram,
                     (dir.empty() ? std::string("(") + state_folder::NoStateHomeReason() + ")"
                                  : console::Printable(state_folder::Utf8(dir)))
                         .c_str());
    for (const sb::Listed& l : found) {
        // A file that cannot be used keeps its row, with its fault at the end, and leaves the exit
        // status alone.
        if (l.fault != sb::Fault::None) {
            std::fprintf(out, "%-16s  %-23s  %-6s  %-9s  %s  (%s)\n", "?", "?", "?", "?",
                         console::Printable(state_folder::Utf8(l.path)).c_str(), console::Printable(l.why).c_str());
            continue;
        }
        const int lenses = sb::LensEntriesInUse(l.file.lens);
        std::fprintf(out, "%-16s  %-23s  %-6s  %2d lens%s  %s\n", sb::SerialOf(l.file).c_str(),
                     sb::TimeText(l.file.time).c_str(),
                     l.file.release_ver ? sa_release_text(l.file.release_ver).c_str() : "?", lenses,
                     lenses == 1 ? "   " : "es ", console::Printable(state_folder::Utf8(l.path)).c_str());
    }
    // Buffered rows may fail only when flushed, and ferror remembers an earlier failed write, so
    // both are checked before reporting success.
    if (std::fflush(out) == 0 && !std::ferror(out)) return exit_status::kDone;
    std::fprintf(err, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return exit_status::kFailed;
}

int Run(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err) {
    sb::File backup;
    std::string why;
    const std::string file = console::Printable(state_folder::Utf8(opts.file));
    // Loaded before the lock and the session exist, so a bad file is refused without touching an
    // adapter.
    switch (sb::Load(opts.file, backup, why)) {
        case sb::Fault::None:
            break;
        case sb::Fault::Unreadable:
            return Refuse(err, console::Printable(why), exit_status::kFailed);
        case sb::Fault::Foreign:
            return Refuse(err, file + ": not a Ramsel-Q settings backup" + kNothingWritten, exit_status::kFailed);
        case sb::Fault::Damaged:
            return Refuse(err, file + ": damaged backup: " + why + kNothingWritten, exit_status::kFailed);
    }
    const std::string serial = sb::SerialOf(backup);
    std::fprintf(err, "Backup of adapter %s from %s\n", serial.c_str(), sb::TimeText(backup.time).c_str());

    // Held until the adapter is closed again (the session ends first).
    writer_lock::Lock lock;
    // Its constructor sets thread_stop to false, so it comes before the signal handling; later, it
    // could wipe out a fresh stop request.
    console::AdapterSession session;
    // Before the first write a Ctrl-C ends the restore at once; from then
    // on a stop waits for the record being written.
    stop_signals::StopSignals signals;
    const auto interrupted = [&] { return Refuse(err, "interrupted" + kNothingWritten, exit_status::kInterrupted); };
    const adapter_choice::Choice choice = adapter_choice::Choose(opts.pick);
    // Tested before the choice is judged, so that a Ctrl-C during the search gives 130 and not the
    // status of a search cut short.
    if (signals.Interrupted()) return interrupted();
    if (!choice.go)
        return Refuse(err, choice.why + (choice.status == exit_status::kBusy ? "" : kNothingWritten), choice.status);

    RestoreFace face(err);
    jobs::RestorePlan plan;
    const jobs::RestoreEnd planned = jobs::PlanRestore(face, backup, choice.target, opts.force, lock, plan, why);
    if (signals.Interrupted()) return interrupted();
    if (planned != jobs::RestoreEnd::Ready && planned != jobs::RestoreEnd::AlreadyHeld)
        return Ended(planned, why, err);
    // The adapter was chosen before the plan read its serial, so another may have taken its place
    // since; the serial asked for must still match.
    if (opts.pick.by_serial && plan.adapter_serial != opts.pick.serial)
        return Refuse(err, "the adapter picked now carries serial " + sb::PrintableText(plan.adapter_serial) +
                               kNothingWritten, exit_status::kNotFound);
    for (const std::string& line : plan.changes) std::fprintf(out, "%s\n", line.c_str());
    // Flushed so that the changes appear before the question, which goes to err.
    std::fflush(out);
    if (planned == jobs::RestoreEnd::AlreadyHeld) {
        std::fprintf(err, "The adapter holds these settings already.\n");
        return exit_status::kDone;
    }

    if (signals.Interrupted()) return interrupted();
    if (!opts.yes) {
        std::fprintf(err, "Restore? [y/N] ");
        std::fflush(err);
        bool cut = false;
        const bool yes = console::AnswerIsYes(in, err, &cut);
        // Comes before the answer is judged: Ctrl-C at the question also makes yes false, but must
        // give 130. A bare Enter or the end of input leaves cut false and ends as kNothingWritten,
        // 4.
        if (cut || signals.Interrupted()) return interrupted();
        if (!yes) return Refuse(err, "not restored" + kNothingWritten, exit_status::kNothingWritten);
    }
    signals.JobBegins();
    // Catches a Ctrl-C that came between the last check and JobBegins; this is the last point
    // where "nothing was written" surely holds.
    if (signals.Interrupted()) return interrupted();
    if (const jobs::RestoreEnd end = jobs::RunRestore(face, plan, why); end != jobs::RestoreEnd::Done)
        return Ended(end, why, err);
    std::fprintf(err, "Restored.\n");
    return exit_status::kDone;
}

}  // namespace restore
