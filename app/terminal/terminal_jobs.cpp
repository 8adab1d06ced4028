#include "app/terminal/terminal_jobs.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/translation.h>

#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/sys_cfg_record.h"
#include "app/files/settings_backup.h"
#include "app/jobs/adapter_list.h"
#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "app/jobs/writer_lock.h"
#include "app/terminal/console.h"
#include "app/terminal/exit_status.h"
#include "app/terminal/progress_face.h"
#include "app/terminal/stop_signals.h"
#include "app/terminal/terminal_words.h"
#include "firmware/release.h"

namespace terminal_jobs {

namespace {

using console::kProgram;
using json = nlohmann::ordered_json;
using terminal_words::Command;
using terminal_words::Filled;
using terminal_words::Tr;

// N_ (wx/translation.h) marks a text for the catalog; Tr looks it up.

constexpr const char* kUnfinishedFound = N_("The last update did not finish: this update completes it.");
constexpr const char* kInterruptedWhy = N_("interrupted; nothing was written");
constexpr const char* kNothingWritten = N_("; nothing was written");

// retry: the update's options that the state it left accepts.
std::string StoppedHint(const std::string& retry, const std::string& again) {
    return Filled(N_("The last update did not finish: run '%s' to complete it."), {Command(retry, again)});
}
// The record names this release as installed, so only a reinstall runs the
// checks again.
std::string ChecksPendingHint(const std::string& again) {
    return Filled(N_("The application was written, but the lens table and expert settings were not checked: run "
                     "'%s' to complete the update."),
                  {Command("--update --reinstall", again)});
}

// The step an update failed at, as --json names it (never translated).
const char* StepWord(jobs::Step step) {
    switch (step) {
        case jobs::Step::Backup: return "backup";
        case jobs::Step::Record: return "system record";
        case jobs::Step::Updater: return "bootloader-updater";
        case jobs::Step::Restart: return "restart";
        case jobs::Step::Application: return "application";
        case jobs::Step::Records: return "lens table and expert settings";
        default: return nullptr;
    }
}

// text followed by blanks to width columns (a CJK character takes two).
std::string Padded(const std::string& text, int width) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Three-byte sequences from U+3000 on are, in the scripts of our
        // catalogs, the wide ones (Hangul, CJK, full-width forms).
        columns += len >= 3 && c >= 0xE3 ? 2 : 1;
        i += static_cast<std::size_t>(len);
    }
    return text + std::string(static_cast<std::size_t>(std::max(1, width - columns)), ' ');
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : Tr(N_(" and "))) + p;
    return text;
}

// Writes j to out; false (and why on err) when out cannot take it.
bool PrintJson(const json& j, std::FILE* out, std::FILE* err) {
    const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), out);
    if (std::fflush(out) == 0 && !std::ferror(out)) return true;
    std::fprintf(err, "%s: %s\n", kProgram, Filled(N_("write error: %s"), {std::strerror(errno)}).c_str());
    return false;
}

bool Flushed(std::FILE* out, std::FILE* err) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return true;
    std::fprintf(err, "%s: %s\n", kProgram, Filled(N_("write error: %s"), {std::strerror(errno)}).c_str());
    return false;
}

// The search as the Search button runs it, under the writers' lock.
struct Searched {
    int result = -1;
    jobs::Found found;
    bool refused = false;  // another tool holds the adapter, or its lock could not be taken
    bool busy = false;     // another tool holds it
};

Searched RunSearch(jobs::Reporter& face, writer_lock::Lock& lock, const jobs::Target& target) {
    Searched s;
    // A search starts from the defaults, as the Search button's does.
    sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
    s.result = jobs::RunSearch(face, lock, s.found, target);
    s.refused = s.found.locked_out;
    s.busy = s.refused && lock.Busy();
    return s;
}

bool AtThisRelease(const jobs::Found& f) {
    return f.record_sound && !f.unfinished && f.release == SA_TOOL_RELEASE_VER;
}

bool Read(const jobs::Found& f) { return f.identified && f.search != SEARCH_FAILED; }

// How a search that read no adapter ends: its status and JSON word.
struct Ending {
    int status;
    const char* result;
};
Ending NotRead(const Searched& s) {
    if (s.busy) return {exit_status::kBusy, "busy"};
    switch (s.found.outcome) {
        case jobs::SearchOutcome::NotFound:
        case jobs::SearchOutcome::OtherModel:
        case jobs::SearchOutcome::OtherVariant:
            return {exit_status::kNotFound, "not found"};
        default:
            return {exit_status::kFailed, "failed"};
    }
}

// Why a search read no adapter: the window's status and hint, in the
// terminal's words.
std::string WhyNotRead(const jobs::Found& f, const std::string& again) {
    std::string why = terminal_words::Status(f.status, again);
    if (why.empty()) why = Tr(N_("the adapter could not be read"));
    const std::string hint = terminal_words::Hint(f.hint, again);
    return why + (hint.empty() ? "" : ": " + hint);
}

// A search among several that picked one by its serial reads that serial
// again: another adapter may have been plugged in at its port since.
bool StillPicked(const jobs::Found& f, const adapter_choice::Selection& pick) {
    return !pick.by_serial || !f.identified || f.serial == pick.serial;
}

std::string NoLongerPicked(const jobs::Found& f, const adapter_choice::Selection& pick) {
    return Filled(N_("the adapter at USB port %s carries serial %s, not %s"),
                  {f.location, settings_backup::PrintableText(f.serial), settings_backup::PrintableText(pick.serial)}) +
           Tr(kNothingWritten);
}

json ListedJson(const jobs::ListedAdapter& l) {
    json a;
    a["serial"] = l.read ? json(settings_backup::PrintableText(l.serial)) : json(nullptr);
    a["release"] = l.read ? json(sa_release_text(l.release)) : json(nullptr);
    a["bootloader"] = l.boot_ver ? json(jobs::BootText(l.boot_ver)) : json(nullptr);
    a["location"] = l.location.empty() ? json(nullptr) : json(l.location);
    a["model"] = l.read ? json(l.model) : json(nullptr);
    a["record_sound"] = l.read ? json(l.record_sound) : json(nullptr);
    a["unfinished"] = l.read && l.unfinished;
    a["busy"] = l.busy;
    a["problem"] = l.problem.empty() ? json(nullptr) : json(l.problem);
    return a;
}

// The adapters connected, as --list prints them. With why (a search among
// several that picked none), the list ends as a failed search.
int PrintList(const std::vector<jobs::ListedAdapter>& listed, bool as_json, std::FILE* out, std::FILE* err,
              const std::string* why = nullptr) {
    const bool failed = why && !listed.empty();
    const int status = listed.empty() ? exit_status::kNotFound : failed ? exit_status::kFailed : exit_status::kDone;
    if (as_json) {
        json j;
        j["found"] = !listed.empty();
        j["result"] = listed.empty() ? "not found" : failed ? "failed" : "found";
        if (failed) j["why"] = *why;
        j["adapters"] = json::array();
        for (const jobs::ListedAdapter& l : listed) j["adapters"].push_back(ListedJson(l));
        if (!PrintJson(j, out, err)) return exit_status::kFailed;
    } else {
        for (const jobs::ListedAdapter& l : listed) std::fprintf(out, "%s\n", adapter_choice::ListLine(l).c_str());
        if (!Flushed(out, err)) return exit_status::kFailed;
    }
    if (listed.empty())
        std::fprintf(err, "%s: %s\n", kProgram, Tr(N_("no Ramsel-Q adapter found: connect it and try again")).c_str());
    return status;
}

json FoundJson(const jobs::Found& f, const std::string& again) {
    json j;
    j["found"] = f.identified;
    if (f.identified) {
        j["model"] = f.model;
        j["release"] = sa_release_text(f.release);
        j["serial"] = settings_backup::PrintableText(f.serial);
        j["bootloader"] = jobs::BootText(f.boot_ver);
        j["location"] = f.location.empty() ? json(nullptr) : json(f.location);
        j["record_sound"] = f.record_sound;
        j["unfinished"] = f.unfinished;
    }
    j["reports"] = f.reports.known ? json{{"feature", f.reports.feature},
                                          {"output", f.reports.output},
                                          {"input", f.reports.input}}
                                   : json(nullptr);
    j["status"] = terminal_words::Status(f.status, again);
    j["hint"] = terminal_words::Hint(f.hint, again);
    return j;
}

void PrintFound(const jobs::Found& f, const std::string& again, std::FILE* out) {
    const auto line = [out](const char* label, const std::string& value) {
        if (!value.empty()) std::fprintf(out, "%s%s\n", Padded(Tr(label), 12).c_str(), value.c_str());
    };
    line(N_("Model:"), f.model);
    line(N_("Release:"),
         sa_release_text(f.release) + (f.record_sound ? "" : Tr(N_(" (system record damaged: defaults shown)"))));
    line(N_("Serial:"), settings_backup::PrintableText(f.serial));
    line(N_("Bootloader:"), jobs::BootText(f.boot_ver));
    line(N_("Location:"), f.location);
    line(N_("Status:"), terminal_words::Status(f.status, again));
    line(N_("Hint:"), terminal_words::Hint(f.hint, again));
}

std::string UpdateLine(const jobs::Found& f) {
    const std::string ours = sa_release_text(SA_TOOL_RELEASE_VER);
    const std::vector<std::string> parts = jobs::PartsToWrite();
    if (f.asked) {
        const auto [theirs, ours_apart] = sa_release_texts_apart(f.release, SA_TOOL_RELEASE_VER);
        return Filled(N_("none: the adapter's release %s is newer than %s (--update --allow-older installs %s)"),
                      {theirs, ours_apart, ours});
    }
    if (!f.offered || parts.empty()) return Tr(N_("nothing to do"));
    std::vector<std::string> named;
    for (const std::string& p : parts)
        named.push_back(p == "application" ? Tr(N_("application")) : Tr(N_("bootloader-updater")));
    return Filled(N_("%s (%s steps) to release %s"), {Joined(named), std::to_string(jobs::StepsToWrite()), ours}) +
           (AtThisRelease(f) ? Tr(N_(" (already installed: --update --reinstall)")) : "");
}

}  // namespace

int List(const Options& opts, std::FILE* out, std::FILE* err) {
    const console::AdapterSession session;
    const std::optional<terminal_words::AsWritten> as_written =
        opts.json ? std::make_optional<terminal_words::AsWritten>() : std::nullopt;
    return PrintList(jobs::ListAdapters(), opts.json, out, err);
}

int Search(const Options& opts, std::FILE* out, std::FILE* err) {
    const console::AdapterSession session;
    // The JSON's texts, and the lines beside it, as written in every language.
    const std::optional<terminal_words::AsWritten> as_written =
        opts.json ? std::make_optional<terminal_words::AsWritten>() : std::nullopt;
    // A search that offers an older release answers No, as the window's user
    // who only wants to look; the update says what it would take.
    ProgressFace face(err, false);
    writer_lock::Lock lock;
    const stop_signals::StopSignals signals;
    const auto ended = [&](int status, const char* result, const std::string& why) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        if (opts.json) {
            json j;
            j["found"] = false;
            j["result"] = result;
            j["status"] = "";
            j["hint"] = "";
            j["why"] = why;
            PrintJson(j, out, err);
        }
        return status;
    };

    const adapter_choice::Choice choice = adapter_choice::Choose(opts.pick);
    if (signals.Interrupted()) return ended(exit_status::kInterrupted, "interrupted", Tr(kInterruptedWhy));
    if (choice.several) {
        // Shown as --list shows them, the user picks one for the next
        // command; none was read for this search, so it failed.
        const int status = PrintList(jobs::ListAdapters(), opts.json, out, err, &choice.why);
        if (signals.Interrupted()) return exit_status::kInterrupted;
        std::fprintf(err, "%s: %s\n", kProgram, choice.why.c_str());
        return status;
    }
    if (!choice.go) return ended(choice.status, choice.result, choice.why);

    const Searched s = RunSearch(face, lock, choice.target);
    if (signals.Interrupted()) return ended(exit_status::kInterrupted, "interrupted", Tr(kInterruptedWhy));
    const jobs::Found& f = s.found;
    const std::string again = adapter_choice::Again(opts.pick, f.location);
    if (!StillPicked(f, opts.pick)) return ended(exit_status::kNotFound, "not found", NoLongerPicked(f, opts.pick));
    const bool read = Read(f);
    const Ending ending = read ? Ending{exit_status::kDone, "found"} : NotRead(s);

    if (opts.json) {
        json j = FoundJson(f, again);
        j["result"] = ending.result;
        if (read) {
            const std::vector<std::string> parts = jobs::PartsToWrite();
            json u;
            u["offered"] = f.offered;
            u["parts"] = f.offered ? parts : std::vector<std::string>{};
            u["steps"] = f.offered ? jobs::StepsToWrite() : 0;
            u["release"] = sa_release_text(SA_TOOL_RELEASE_VER);
            u["adapter_newer"] = f.asked;
            u["same_release"] = AtThisRelease(f);
            j["update"] = u;
        } else {
            j["why"] = WhyNotRead(f, again);
        }
        if (!PrintJson(j, out, err)) return exit_status::kFailed;
    } else if (f.identified) {
        PrintFound(f, again, out);
        if (read) std::fprintf(out, "%s%s\n", Padded(Tr(N_("Update:")), 12).c_str(), UpdateLine(f).c_str());
        if (!Flushed(out, err)) return exit_status::kFailed;
    }
    if (!read) std::fprintf(err, "%s: %s\n", kProgram, WhyNotRead(f, again).c_str());
    return ending.status;
}

int Update(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err) {
    const console::AdapterSession session;
    // The JSON's texts, and the lines beside it, as written in every language.
    const std::optional<terminal_words::AsWritten> as_written =
        opts.json ? std::make_optional<terminal_words::AsWritten>() : std::nullopt;
    ProgressFace face(err, opts.allow_older);
    // One hold of the lock for the search and the update: no other tool's
    // command can land between them.
    writer_lock::Lock lock;
    stop_signals::StopSignals signals;

    json j;
    j["serial"] = nullptr;
    j["release_before"] = nullptr;
    j["release_after"] = nullptr;
    j["bootloader_after"] = nullptr;
    j["record_sound"] = nullptr;
    j["backup_file"] = nullptr;
    jobs::Found none;
    const jobs::Found* found = &none;
    std::string again;  // the options that reach the searched adapter again
    // Ends without writing: status, result and why.
    const auto refuse = [&](int status, const char* result, const std::string& why) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        if (opts.json) {
            j["result"] = result;
            j["status"] = found == &none ? std::string() : terminal_words::Status(found->status, again);
            j["hint"] = terminal_words::Hint(found->hint, again);
            j["why"] = why;
            PrintJson(j, out, err);
        }
        return status;
    };
    const auto interrupted = [&] { return refuse(exit_status::kInterrupted, "interrupted", Tr(kInterruptedWhy)); };

    const adapter_choice::Choice choice = adapter_choice::Choose(opts.pick);
    if (signals.Interrupted()) return interrupted();
    // The busy text is a sentence of its own.
    if (!choice.go)
        return refuse(choice.status, choice.result,
                      choice.why + (choice.status == exit_status::kBusy ? "" : Tr(kNothingWritten)));

    const Searched s = RunSearch(face, lock, choice.target);
    const jobs::Found& f = s.found;
    found = &f;
    again = adapter_choice::Again(opts.pick, f.location);
    j["serial"] = settings_backup::PrintableText(f.serial);
    j["release_before"] = f.identified ? json(sa_release_text(f.release)) : json(nullptr);
    j["release_after"] = j["release_before"];
    // false: the record was damaged, and release_before is the defaults'.
    j["record_sound"] = f.identified ? json(f.record_sound) : json(nullptr);

    if (signals.Interrupted()) return interrupted();
    if (s.refused) {
        // The busy text is a sentence of its own; a lock that failed says why.
        if (s.busy) return refuse(exit_status::kBusy, "busy", terminal_words::Hint(f.hint, again));
        return refuse(exit_status::kFailed, "failed", terminal_words::Hint(f.hint, again) + Tr(kNothingWritten));
    }
    if (!StillPicked(f, opts.pick))
        return refuse(exit_status::kNotFound, "not found", NoLongerPicked(f, opts.pick));
    if (!Read(f)) {
        const Ending ending = NotRead(s);
        return refuse(ending.status, ending.result, WhyNotRead(f, again));
    }
    // Two releases side by side never read alike, whatever the adapter's holds.
    const auto [theirs, ours] = sa_release_texts_apart(f.release, SA_TOOL_RELEASE_VER);
    if (f.asked && !f.offered)
        return refuse(exit_status::kNothingWritten, "refused",
                      Filled(N_("the adapter has release %s, newer than this tool's %s: add --allow-older to "
                                "install the older release"),
                             {theirs, ours}) +
                          Tr(kNothingWritten));
    if (!f.offered)
        return refuse(exit_status::kNothingWritten, "refused",
                      Tr(N_("no update is offered for this adapter")) + Tr(kNothingWritten));
    if (AtThisRelease(f) && !opts.reinstall)
        return refuse(exit_status::kNothingWritten, "refused",
                      Filled(N_("the adapter already has release %s: add --reinstall to write it again"),
                             {sa_release_text(SA_TOOL_RELEASE_VER)}) +
                          Tr(kNothingWritten));
    if (!opts.yes && opts.json)
        // A script reads the JSON: nobody may be there to answer.
        return refuse(exit_status::kNothingWritten, "refused",
                      Tr(N_("--json does not ask: add --yes to update")) + Tr(kNothingWritten));
    if (f.unfinished) std::fprintf(err, "%s\n", Tr(kUnfinishedFound).c_str());

    if (!opts.yes) {
        // The answer stays y or n in every language.
        std::fprintf(err, "%s ",
                     Filled(N_("Update adapter %s from %s to %s? [y/N]"),
                            {settings_backup::PrintableText(f.serial), theirs, ours})
                         .c_str());
        std::fflush(err);
        // The handler may not have run yet when the read it cut short
        // returns (a sanitizer's runtime delays handlers).
        bool cut = false;
        const bool yes = console::AnswerIsYes(in, err, &cut);
        if (cut || signals.Interrupted()) return interrupted();
        if (!yes) return refuse(exit_status::kNothingWritten, "declined", Tr(N_("not updated")) + Tr(kNothingWritten));
    }

    signals.JobBegins();
    // A Ctrl-C just before the job's handlers took over.
    if (signals.Interrupted()) return interrupted();
    jobs::Updated u;
    jobs::RunUpdate(face, lock, u);

    // Stopped before its first write, or refused by the test release's
    // gate: nothing was written, as the table of statuses says.
    if (!u.done && u.stopped && !u.wrote && !u.refused_by_gate) return interrupted();
    if (u.refused_by_gate)
        return refuse(exit_status::kNothingWritten, "refused", terminal_words::Hint(u.hint, again));

    const std::string status = terminal_words::UpdateEnded(u.done);
    // What completes an update that did not finish is a command of the
    // terminal's, not the window's buttons, and one that the state it
    // leaves accepts: a record that may name this release as installed
    // takes --reinstall, one that still names the adapter's newer release
    // --allow-older.
    // A downgrade cut before its reboot leaves the record naming the newer
    // release: the next search asks again, and only --allow-older says yes.
    const std::string retry = u.release_after > SA_TOOL_RELEASE_VER ? "--update --allow-older" : "--update";
    std::string hint = terminal_words::Hint(u.hint, again, retry);
    if (!u.done && u.final_record_sent)
        hint = ChecksPendingHint(again);
    else if (!u.done && u.stopped)
        hint = StoppedHint(retry, again);
    std::fprintf(err, "%s%s%s\n", status.c_str(), hint.empty() ? "" : ": ", hint.c_str());
    if (opts.json) {
        j["result"] = u.done ? "done" : u.stopped ? "stopped" : "failed";
        j["status"] = status;
        j["hint"] = hint;
        j["release_after"] = sa_release_text(u.release_after);
        j["bootloader_after"] = u.boot_after ? json(jobs::BootText(u.boot_after)) : json(nullptr);
        if (!u.backup_file.empty()) j["backup_file"] = u.backup_file;
        // Where it failed, and the HID library's reason, as scripts read them.
        j["failed_step"] = u.outcome == jobs::UpdateOutcome::Failed && StepWord(u.failed_step)
                               ? json(StepWord(u.failed_step))
                               : json(nullptr);
        j["reason"] = u.outcome == jobs::UpdateOutcome::Failed && !u.reason.empty()
                          ? json(settings_backup::PrintableText(u.reason))
                          : json(nullptr);
        if (!u.backup_problem.empty())
            j["backup_problem"] = terminal_words::Hint({.kind = jobs::Hint::Kind::BackupProblem,
                                                        .step = jobs::Step::None,
                                                        .reason = u.backup_problem,
                                                        .unanswered = false},
                                                       again);
        if (!PrintJson(j, out, err)) return exit_status::kFailed;
    } else if (!u.backup_file.empty()) {
        std::fprintf(out, "%s\n", Filled(N_("Settings backup: %s"), {console::Printable(u.backup_file)}).c_str());
        std::fflush(out);
    }
    return u.done ? exit_status::kDone : exit_status::kFailed;
}

}  // namespace terminal_jobs
