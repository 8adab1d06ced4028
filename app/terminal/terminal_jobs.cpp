#include "app/terminal/terminal_jobs.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/defs.h>

#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "app/files/settings_backup.h"
#include "app/jobs/jobs.h"
#include "app/jobs/writer_lock.h"
#include "app/terminal/console.h"
#include "app/terminal/stop_signals.h"
#include "firmware/release.h"

namespace terminal_jobs {

static_assert(kBusy == console::kBusyStatus, "one busy status for every command");

namespace {

using console::kProgram;
using json = nlohmann::ordered_json;

// The window's texts name its buttons; the terminal says what to run.
constexpr const char* kUnfinishedFound = "The last update did not finish: this update completes it.";
constexpr const char* kStoppedHint =
    "The last update did not finish: run 'ramsel-q-update --update' to complete it.";
// A downgrade cut before its reboot: the record still names the newer release.
constexpr const char* kStoppedOlderHint =
    "The last update did not finish: run 'ramsel-q-update --update --allow-older' to complete it.";
// The record names this release as installed, so only a reinstall runs the
// checks again.
constexpr const char* kChecksPendingHint =
    "The application was written, but the lens table and expert settings were not checked: run "
    "'ramsel-q-update --update --reinstall' to complete the update.";
constexpr const char* kInterruptedWhy = "interrupted; nothing was written";

// Text from the adapter or a window line, safe for a terminal and trimmed of
// the blanks the window uses as an empty status.
std::string Shown(const wxString& text) {
    std::string s = settings_backup::PrintableText(text.utf8_string());
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : " and ") + p;
    return text;
}

// The jobs' reporter on a terminal: the facts come from jobs::Found and
// jobs::Updated; what happens meanwhile goes to err.
class TerminalFace : public jobs::Reporter {
public:
    TerminalFace(std::FILE* err, bool allow_older)
        : m_err(err), m_tty(console::IsTerminal(err)), m_allowOlder(allow_older),
          m_start(std::chrono::steady_clock::now()) {}

    void ModelLine(const wxString&) override {}
    void VersionLine(const wxString&) override {}
    void SerialLine(const wxString&) override {}
    void StatusLine(const wxString&) override {}
    void HintLine(const wxString&) override {}
    void OfferUpdate(bool) override {}
    void OfferSearch(bool) override {}
    void UpdateEnded(bool) override { EndBar(); }
    void StepsPlanned(int) override {}
    void StepsDone(int) override {}

    // On a terminal the one line moves on to the step; elsewhere each step
    // gets a line of its own.
    void StepBegins(const char* what) override {
        m_step = what;
        m_percent = -1;
        if (m_tty) {
            Draw();
        } else {
            std::fprintf(m_err, "[%s] %s\n", Elapsed().c_str(), what);
            std::fflush(m_err);
        }
    }

    void ImageProgress(uint32_t sent, uint32_t total) override {
        if (!m_tty || total == 0) return;
        const int percent = static_cast<int>(uint64_t{sent} * 100 / total);
        if (percent == m_percent) return;
        m_percent = percent;
        Draw();
    }

    int Tell(const wxString& text, const wxString&, long style) override {
        EndBar();
        std::fprintf(m_err, "%s: %s\n", kProgram, Shown(text).c_str());
        std::fflush(m_err);
        return (style & wxYES_NO) ? wxNO : wxOK;
    }

    bool AskDowngrade() override { return m_allowOlder && !thread_stop; }
    void JobFinished() override { EndBar(); }

private:
    std::string Elapsed() const {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_start);
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld", static_cast<long>(s.count() / 60),
                      static_cast<long>(s.count() % 60));
        return text;
    }

    // One line, redrawn in place: step, bar and percentage of the image
    // while one is written, elapsed time.
    void Draw() {
        constexpr int kWidth = 24;
        std::string line = "\r\033[K" + m_step;
        if (m_percent >= 0) {
            const int filled = m_percent * kWidth / 100;
            line += " [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                    std::to_string(m_percent) + "%";
        }
        line += "  " + Elapsed();
        std::fputs(line.c_str(), m_err);
        std::fflush(m_err);
        m_barShown = true;
    }

    void EndBar() {
        if (!m_barShown) return;
        std::fputc('\n', m_err);
        std::fflush(m_err);
        m_barShown = false;
    }

    std::FILE* m_err;
    bool m_tty;
    bool m_allowOlder;
    std::chrono::steady_clock::time_point m_start;
    std::string m_step;
    int m_percent = -1;
    bool m_barShown = false;
};

// The search as the Search button runs it, under the writers' lock.
struct Searched {
    int result = -1;
    jobs::Found found;
    bool refused = false;  // another tool holds the adapter, or its lock could not be taken
    bool busy = false;     // another tool holds it
};

Searched RunSearch(jobs::Reporter& face, writer_lock::Lock& lock) {
    Searched s;
    jobs::Updated unused;
    // A search starts from the defaults, as the Search button's does.
    sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
    s.result = jobs::Run(JOB_CONNECT, face, lock, s.found, unused);
    s.refused = s.found.locked_out;
    s.busy = s.refused && lock.Busy();
    return s;
}

bool AtThisRelease(const jobs::Found& f) {
    return f.record_sound && !f.unfinished && f.release == SA_TOOL_RELEASE_VER;
}

json FoundJson(const jobs::Found& f) {
    json j;
    j["found"] = f.identified;
    if (f.identified) {
        j["model"] = f.model;
        j["release"] = sa_release_text(f.release);
        j["serial"] = settings_backup::PrintableText(f.serial);
        j["bootloader"] = jobs::BootText(f.boot_ver);
        j["record_sound"] = f.record_sound;
        j["unfinished"] = f.unfinished;
    }
    j["status"] = Shown(f.status);
    j["hint"] = Shown(f.hint);
    return j;
}

// Writes j to out; false (and why on err) when out cannot take it.
bool PrintJson(const json& j, std::FILE* out, std::FILE* err) {
    const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), out);
    if (std::fflush(out) == 0 && !std::ferror(out)) return true;
    std::fprintf(err, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return false;
}

void PrintFound(const jobs::Found& f, std::FILE* out) {
    const auto line = [out](const char* label, const std::string& value) {
        if (!value.empty()) std::fprintf(out, "%-12s%s\n", label, value.c_str());
    };
    line("Model:", f.model);
    line("Release:", sa_release_text(f.release) + (f.record_sound ? "" : " (system record damaged: defaults shown)"));
    line("Serial:", settings_backup::PrintableText(f.serial));
    line("Bootloader:", jobs::BootText(f.boot_ver));
    line("Status:", Shown(f.status));
    line("Hint:", Shown(f.hint));
}

// Why the search found nothing to update, on err.
void SayNotFound(const jobs::Found& f, std::FILE* err) {
    std::string why = Shown(f.status);
    if (why.empty()) why = "the adapter could not be read";
    const std::string hint = Shown(f.hint);
    std::fprintf(err, "%s: %s%s%s\n", kProgram, why.c_str(), hint.empty() ? "" : ": ", hint.c_str());
}

}  // namespace

int Search(const Options& opts, std::FILE* out, std::FILE* err) {
    const console::AdapterSession session;
    // A search that offers an older release answers No, as the window's user
    // who only wants to look; the update says what it would take.
    TerminalFace face(err, false);
    writer_lock::Lock lock;
    const stop_signals::StopSignals signals;
    const Searched s = RunSearch(face, lock);
    if (signals.Interrupted()) {
        std::fprintf(err, "%s: %s\n", kProgram, kInterruptedWhy);
        return kInterrupted;
    }
    const jobs::Found& f = s.found;
    const bool read = f.identified && f.search != SEARCH_FAILED;
    const std::vector<std::string> parts = jobs::PartsToWrite();

    if (opts.json) {
        json j = FoundJson(f);
        json u;
        u["offered"] = f.offered;
        u["parts"] = f.offered ? parts : std::vector<std::string>{};
        u["steps"] = f.offered ? jobs::StepsToWrite() : 0;
        u["release"] = sa_release_text(SA_TOOL_RELEASE_VER);
        u["adapter_newer"] = f.asked;
        u["same_release"] = read && AtThisRelease(f);
        if (read) j["update"] = u;
        if (!PrintJson(j, out, err)) return kNotDone;
    } else if (f.identified) {
        PrintFound(f, out);
        if (read) {
            std::string update;
            const std::string ours = sa_release_text(SA_TOOL_RELEASE_VER);
            if (f.asked) {
                const auto [theirs, ours_apart] = sa_release_texts_apart(f.release, SA_TOOL_RELEASE_VER);
                update = "none: the adapter's release " + theirs + " is newer than " + ours_apart +
                         " (--update --allow-older installs " + ours + ")";
            }
            else if (!f.offered || parts.empty())
                update = "nothing to do";
            else
                update = Joined(parts) + " (" + std::to_string(jobs::StepsToWrite()) + " steps) to release " + ours +
                         (AtThisRelease(f) ? " (already installed: --update --reinstall)" : "");
            std::fprintf(out, "%-12s%s\n", "Update:", update.c_str());
        }
        if (std::fflush(out) != 0 || std::ferror(out)) {
            std::fprintf(err, "%s: write error: %s\n", kProgram, std::strerror(errno));
            return kNotDone;
        }
    }
    if (!read) {
        SayNotFound(f, err);
        return s.busy ? kBusy : kNotDone;
    }
    return kSucceeded;
}

int Update(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err) {
    const console::AdapterSession session;
    TerminalFace face(err, opts.allow_older);
    // One hold of the lock for the search and the update: no other tool's
    // command can land between them.
    writer_lock::Lock lock;
    stop_signals::StopSignals signals;
    const Searched s = RunSearch(face, lock);
    const jobs::Found& f = s.found;

    json j;
    j["serial"] = settings_backup::PrintableText(f.serial);
    j["release_before"] = f.identified ? json(sa_release_text(f.release)) : json(nullptr);
    j["release_after"] = j["release_before"];
    // false: the record was damaged, and release_before is the defaults'.
    j["record_sound"] = f.identified ? json(f.record_sound) : json(nullptr);
    j["backup_file"] = nullptr;
    // Ends without writing: result and why.
    const auto refuse = [&](const char* result, const std::string& why) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        if (opts.json) {
            j["result"] = result;
            j["status"] = Shown(f.status);
            j["hint"] = Shown(f.hint);
            j["why"] = why;
            PrintJson(j, out, err);
        }
        return kNotDone;
    };
    const auto interrupted = [&] {
        refuse("interrupted", kInterruptedWhy);
        return kInterrupted;
    };

    if (signals.Interrupted()) return interrupted();
    if (s.refused) {
        const int refused = refuse(s.busy ? "busy" : "failed", Shown(f.hint) + "; nothing was written");
        return s.busy ? kBusy : refused;
    }
    if (!f.identified || f.search == SEARCH_FAILED) {
        std::string why = Shown(f.status);
        if (why.empty()) why = "the adapter could not be read";
        const std::string hint = Shown(f.hint);
        return refuse("not found", why + (hint.empty() ? "" : ": " + hint));
    }
    // Two releases side by side never read alike, whatever the adapter's holds.
    const auto [theirs, ours] = sa_release_texts_apart(f.release, SA_TOOL_RELEASE_VER);
    if (f.asked && !f.offered)
        return refuse("refused", "the adapter has release " + theirs + ", newer than this tool's " + ours +
                                     ": add --allow-older to install the older release; nothing was written");
    if (!f.offered) return refuse("refused", "no update is offered for this adapter; nothing was written");
    if (AtThisRelease(f) && !opts.reinstall)
        return refuse("refused", "the adapter already has release " + sa_release_text(SA_TOOL_RELEASE_VER) +
                                     ": add --reinstall to write it again; nothing was written");
    if (f.unfinished) std::fprintf(err, "%s\n", kUnfinishedFound);

    if (!opts.yes) {
        std::fprintf(err, "Update adapter %s from %s to %s? [y/N] ", settings_backup::PrintableText(f.serial).c_str(),
                     theirs.c_str(), ours.c_str());
        std::fflush(err);
        // The handler may not have run yet when the read it cut short
        // returns (a sanitizer's runtime delays handlers).
        bool cut = false;
        const bool yes = console::AnswerIsYes(in, err, &cut);
        if (cut || signals.Interrupted()) return interrupted();
        if (!yes) return refuse("declined", "not updated; nothing was written");
    }

    signals.JobBegins();
    // A Ctrl-C just before the job's handlers took over.
    if (signals.Interrupted()) return interrupted();
    jobs::Updated u;
    jobs::Found unused;
    jobs::Run(JOB_UPDATE, face, lock, unused, u);

    const std::string status = Shown(u.status);
    // What completes an update that did not finish is a command, not the
    // window's buttons the job's hint names.
    std::string hint = Shown(u.hint);
    if (!u.done && u.checks_pending)
        hint = kChecksPendingHint;
    else if (!u.done && u.stopped)
        hint = u.release_after > SA_TOOL_RELEASE_VER ? kStoppedOlderHint : kStoppedHint;
    std::fprintf(err, "%s%s%s\n", status.c_str(), hint.empty() ? "" : ": ", hint.c_str());
    if (opts.json) {
        j["result"] = u.done ? "done" : u.stopped ? "stopped" : "failed";
        j["status"] = status;
        j["hint"] = hint;
        j["release_after"] = sa_release_text(u.release_after);
        if (!u.backup_file.empty()) j["backup_file"] = u.backup_file;
        if (!u.backup_problem.empty()) j["backup_problem"] = Shown(u.backup_problem);
        if (!PrintJson(j, out, err)) return kNotDone;
    } else if (!u.backup_file.empty()) {
        std::fprintf(out, "Settings backup: %s\n", settings_backup::PrintableText(u.backup_file).c_str());
        std::fflush(out);
    }
    return u.done ? kSucceeded : kNotDone;
}

}  // namespace terminal_jobs
