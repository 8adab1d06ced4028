/*
 * Turns what the jobs report into sentences for the terminal. Status, Hint, Notice and Step each
 * switch on an enum and send the chosen text through Tr, or through Filled when it has places for
 * a command or a fact. Command builds the suggested command lines from the caller's adapter
 * options, and reasons and model names pass through Fact before they are filled in. Tr reads a
 * counter that AsWritten objects raise, and so decides at each call between the catalog and the
 * source text; strings already returned do not change.
 */
#include "app/terminal/terminal_words.h"

#include <atomic>

#include <wx/intl.h>
#include <wx/string.h>

#include "app/files/settings_backup.h"

// N_ (wx/translation.h) marks a text for the catalog; Tr looks it up.

namespace terminal_words {

namespace {

using Kind = jobs::Hint::Kind;

// A fact from the adapter or the system, safe for a terminal.
std::string Fact(const std::string& text) { return settings_backup::PrintableText(text); }

// run is a complete command, built by the caller with Command, so nothing is added to it here. The
// using line makes Step mean the enum in this body; otherwise the name would find the function
// Step that the header declares in this namespace.
std::string Failed(const jobs::Hint& h, const std::string& run) {
    using jobs::Step;
    // Both halves are needed: a step that went unanswered without a reason falls back to the
    // second text, since the first would show empty brackets.
    const bool why = h.unanswered && !h.reason.empty();
    const std::string reason = Fact(h.reason);
    switch (h.step) {
        case Step::Backup:
            return why ? Filled(N_("The adapter stopped answering while its settings were read (%s): plug it in "
                                   "again if it is gone, then run '%s' to try again."),
                                {reason, run})
                       : Filled(N_("The adapter's settings could not be read: run '%s' to try again."),
                                {run});
        case Step::Record:
            return why ? Filled(N_("The adapter stopped answering while its system record was written (%s): plug it "
                                   "in again if it is gone, then run '%s' to try again."),
                                {reason, run})
                       : Filled(N_("The adapter did not keep its system record: run '%s' to try again."),
                                {run});
        case Step::Updater:
            return why ? Filled(N_("The adapter stopped answering while the bootloader updater was written (%s): "
                                   "plug it in again if it is gone, then run '%s' to try again."),
                                {reason, run})
                       : Filled(N_("The adapter did not accept the bootloader updater: run '%s' to try again."),
                                {run});
        case Step::Restart:
            return why ? Filled(N_("The adapter stopped answering while it restarted (%s): plug it in again if it is "
                                   "gone, then run '%s' to try again."),
                                {reason, run})
                       : Filled(N_("The adapter did not restart as expected: run '%s' to try again."),
                                {run});
        case Step::Application:
            return why ? Filled(N_("The adapter stopped answering while the application was written (%s): plug it "
                                   "in again if it is gone, then run '%s' to try again."),
                                {reason, run})
                       : Filled(N_("The adapter did not accept the application: run '%s' to try again."),
                                {run});
        case Step::Records:
            return why ? Filled(N_("The adapter stopped answering while the lens table and expert settings were "
                                   "checked (%s): plug it in again if it is gone, then run '%s' to try again."),
                                {reason, run})
                       : Filled(N_("The lens table and expert settings could not be checked: run '%s' to try again."),
                                {run});
        // Takes Step::None and the restore steps, which have no text of their own above. A reason
        // is not shown for them, even when one came with the hint.
        default:
            return Filled(N_("Plug the adapter in again if it is gone, then run '%s' to try again."), {run});
    }
}

}  // namespace

std::string Command(const std::string& args, const std::string& again) {
    // No space is put before again, which has to bring its own: "--update" with " --serial RQ1"
    // gives "ramsel-q-update --update --serial RQ1", and an empty again leaves no trailing space.
    return "ramsel-q-update " + args + again;
}

// The lookup comes before the filling because the catalog is keyed by the text with its %s still
// in it. Values go in by position, so a translation has to keep them in the source text's order.
// Values beyond the last %s are dropped, and a %s without a value stays in the result.
std::string Filled(const char* msgid, std::initializer_list<std::string> values) {
    std::string text = Tr(msgid);
    std::size_t at = 0;
    for (const std::string& v : values) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, v);
        // Moving past the inserted value keeps a %s inside it from being taken for a place to
        // fill. With "a %s b %s" and the values "x%s" and "y", the first goes in at 2, the search
        // resumes at 5, and the result is "a x%s b y".
        at += v.size();
    }
    return text;
}

namespace {
// Read by the job's thread too (the progress face), set before it starts.
std::atomic<int> as_written{0};
}  // namespace

// A count, not a flag: should two objects overlap, it goes 1, 2, 1, 0 and texts stay as written
// until the last one is gone. Copying is deleted because a copy would lower the count without
// having raised it.
AsWritten::AsWritten() { ++as_written; }
AsWritten::~AsWritten() { --as_written; }

std::string Tr(const char* msgid) {
    // msgid must not be null, since a std::string is built from it directly.
    if (as_written > 0) return msgid;
    // wxGetTranslation gives back its argument when no catalog has the text, so a missing
    // translation shows the source wording and not a blank.
    return wxGetTranslation(wxString::FromUTF8(msgid)).utf8_string();
}

std::string Status(jobs::Status status, const std::string& again) {
    using S = jobs::Status;
    switch (status) {
        // The status a search leaves when the adapter stopped answering
        // while its configuration or record was read.
        case S::Searching:
            // The only status that names a command, and so the only one that uses again.
            return Filled(N_("The adapter stopped answering while its configuration or system record was read: "
                             "unplug it, plug it in again and run '%s'"),
                          {Command("--search", again)});
        case S::Several: return Tr(N_("More than one adapter connected"));
        case S::NotConnected: return Tr(N_("Unable To Connect to Device"));
        case S::IncorrectAdapter: return Tr(N_("Incorrect Adapter"));
        case S::Identified: return {};
        case S::Unstable: return Tr(N_("USB is unstable, please try other USB port"));
        case S::LegacyBootloader: return Tr(N_("Please use V2.0.0 Firmware Update Tools"));
        case S::SameRelease:
            return Tr(N_("Firmware is newest: this release is installed (--update --reinstall writes it again)"));
        case S::AdapterNewer: return Tr(N_("Firmware is newest"));
    }
    // Reached only by a value that no case names. Having no default lets a compiler that warns
    // about unhandled enumerators point at a new one.
    return {};
}

// again goes into each command that would act on an adapter, while retry matters only to Failed
// and NotFoundAgain. With retry "--update --reinstall" and again " --serial RQ1", those two
// suggest "ramsel-q-update --update --reinstall --serial RQ1", so the user repeats the same kind
// of update on the same adapter.
std::string Hint(const jobs::Hint& h, const std::string& again, const std::string& retry) {
    switch (h.kind) {
        case Kind::Empty: return {};
        case Kind::NoAdapter:
            return Filled(N_("Connect the adapter by USB, then run '%s'."), {Command("--search", again)});
        case Kind::Several:
            return Tr(N_("Pick one with --serial SERIAL or --port LOCATION ('ramsel-q-update --list' shows them)."));
        case Kind::NoPermission:
            return Tr(N_("No permission to open the adapter: install the package (it adds a udev rule), then unplug "
                         "and plug in the adapter."));
        case Kind::WouldNotOpen: return Filled(N_("The adapter would not open (%s): unplug it and plug it in again, then run '%s'."),
                                          {Fact(h.reason), Command("--search", again)});
        case Kind::Busy: return Tr(N_("Another Ramsel-Q tool is using the adapter: try again when it has finished."));
        // The reason is the whole hint here, so it appears in whatever language it arrived in, and
        // an empty reason gives an empty hint.
        case Kind::LockFailed: return Fact(h.reason);
        case Kind::SmallReports:
            return Filled(N_("The adapter's HID reports are too short for its commands (%s; at least feature 20 and "
                             "output 64 bytes are needed): nothing was sent to it."),
                          {Fact(h.reason)});
        // The status has said the rest.
        case Kind::Unanswered: return Fact(h.reason);
        case Kind::Unfinished:
            return Filled(N_("The last update did not finish: run '%s' to complete it."),
                          {Command("--update", again)});
        // Same sentence as Unfinished, but the command adds --allow-older, without which --update
        // refuses an adapter with a newer release. Neither case looks at retry.
        case Kind::UnfinishedDeclined:
            return Filled(N_("The last update did not finish: run '%s' to complete it."),
                          {Command("--update --allow-older", again)});
        case Kind::Failed: return Failed(h, Command(retry, again));
        case Kind::NotFoundAgain:
            return Filled(N_("The adapter was not found again after its restart: plug it back into the USB port it "
                             "was in, then run '%s'."),
                          {Command(retry, again)});
        case Kind::RefusedByGate:
            return Tr(N_("This build carries a test firmware release, which is not for real adapters: nothing was "
                         "written."));
        case Kind::Finished: return Tr(N_("Finished"));
        case Kind::BackupProblem: return Filled(N_("Settings backup could not be saved: %s"), {Fact(h.reason)});
    }
    return {};
}

std::string Notice(const jobs::Notice& n) {
    using K = jobs::Notice::Kind;
    switch (n.kind) {
        case K::OtherModel:
            // The adapter's model fills the first place and this tool's own model the second;
            // swapping them would reverse the meaning.
            return Filled(N_("This Adapter is for %s, not %s,  Please confirm you are using correct FW Update Tools"),
                          {Fact(n.model), Fact(n.own)});
        case K::OtherVariant:
            return Tr(N_("This Adapter is for Ramsel, not for Ramsel-Q,  Please confirm you are using correct FW "
                         "Update Tools"));
        case K::RecordDamaged: return Tr(N_("System Informations was corrupted, need to update again"));
    }
    return {};
}

std::string Step(jobs::Step step) {
    using S = jobs::Step;
    switch (step) {
        case S::Backup: return Tr(N_("Saving the adapter's settings"));
        case S::Updater: return Tr(N_("Writing the bootloader updater"));
        case S::Restart: return Tr(N_("Restarting the adapter"));
        case S::Application: return Tr(N_("Writing the application"));
        case S::Records: return Tr(N_("Checking the lens table and expert settings"));
        case S::Record: return Tr(N_("Writing the system record"));
        case S::RestoreReading: return Tr(N_("Reading the adapter's settings"));
        case S::RestoreLens: return Tr(N_("Writing the lens table"));
        case S::RestoreExpert: return Tr(N_("Writing the expert settings"));
        case S::RestoreReadBack: return Tr(N_("Reading back"));
        // No step means no text: this leaves the switch for the empty return below.
        case S::None: break;
    }
    return {};
}

std::string UpdateEnded(bool done) { return done ? Tr(N_("Update Done")) : Tr(N_("Update Fail")); }

}  // namespace terminal_words
