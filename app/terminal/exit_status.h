// The exit statuses of the command line, one table for every command, so
// that a script can tell "nothing to do" from "failed". The table below is
// their one description: --help prints it, the build writes it into the
// manual page, and a test holds the user's guide to it. A command's JSON
// names its end with a word of its row.
#pragma once

#include <array>
#include <cstddef>

// Marks a text for the catalogs, as wx/translation.h does (xgettext reads
// this file); the faces translate it when they print it.
#ifndef N_
#define N_(s) (s)
#endif

namespace exit_status {

constexpr int kDone = 0;
constexpr int kFailed = 1;
// As getopt-based tools end.
constexpr int kUsage = 2;
constexpr int kNotFound = 3;
constexpr int kNothingWritten = 4;
// A lock that cannot be taken at all is a failure instead: waiting would
// never end.
constexpr int kBusy = 5;
// The status a shell gives a program that SIGINT ended (128 + 2), which
// scripts already take for an interrupt.
constexpr int kInterrupted = 130;

struct Row {
    int status;
    // The words of --json's "result" for it, as scripts read them: never
    // translated; null where the status has none.
    std::array<const char*, 2> results;
    // One short text, its lines broken for --help (translated there).
    const char* meaning;
    // What the manual page and the user's guide add, in English.
    const char* details;
};

// TRANSLATORS: the exit statuses' meanings in --help, after the status and
// its "result" words; keep each line under 60 columns.
constexpr std::array<Row, 7> kTable{{
    {kDone,
     {"done", "found"},
     N_("done; --search and --list: an adapter was found and read"),
     "The window was shown and closed, or the tool was already running on this display; --help, --version or "
     "--list-backups was printed; --update ended with \"Update Done\" (\"done\"); --restore wrote the backup and read it "
     "back unchanged, or found the adapter holding it already (\"done\"); --search found and read an adapter of this "
     "model, whether or not it needs an update, or --list listed at least one (\"found\")."},
    {kFailed,
     {"failed", "stopped"},
     N_("failed, or stopped at a safe point;\nwhy on standard error"),
     "Stopped: Ctrl-C, SIGTERM, a closed terminal or a closed pipe stopped an update or a restore at a safe point. "
     "Among the failures: the window could not be shown (no display), the output could not be written, the adapter "
     "would not open or did not answer, the USB link is unstable, its bootloader is too old, its lock could not be "
     "taken (\"cannot lock: ...\"), several adapters are connected and none was picked (or two carry the serial "
     "given), a write or the read-back failed, or the file of --restore is damaged or no settings backup."},
    {kUsage,
     {nullptr, nullptr},
     N_("the command line was not understood"),
     "An option the tool does not know, an option without its command (\"option '--json' needs --list, --search or "
     "--update\"), or two commands together (\"options '--search' and '--update' exclude each other\")."},
    {kNotFound,
     {"not found", nullptr},
     N_("no adapter of this model found"),
     "None is connected, it is another model or the Ramsel (not Ramsel-Q) variant, or none carries the serial or is "
     "plugged in at the port given."},
    {kNothingWritten,
     {"refused", "declined"},
     N_("nothing written, by rule or by choice:\nalready at this release, newer without --allow-older, --json without\n"
        "--yes, another adapter's backup without --force; the answer was not yes"),
     "Refused: the adapter already has this release, with a sound record and no unfinished update (without "
     "--reinstall), or a newer one (without --allow-older), --json was given without --yes, or the backup is of "
     "another adapter (without --force). Declined: the answer to the question was not yes."},
    {kBusy,
     {"busy", nullptr},
     N_("another Ramsel-Q tool is using the adapter: nothing was sent;\nthe same command may go through later"),
     "Standard error says \"Another Ramsel-Q tool is using the adapter: try again when it has finished.\" A lock "
     "that cannot be taken at all ends with 1 instead, since waiting would not help."},
    {kInterrupted,
     {"interrupted", nullptr},
     N_("Ctrl-C before anything was written"),
     "Ctrl-C ended --search, --update or --restore while it searched or asked, before anything was written to the "
     "adapter. It is the status a shell reports for a program that Ctrl-C ended (128 + SIGINT), so scripts that test "
     "for an interrupt already know it."},
}};

// Listed in ascending order, each status once.
constexpr bool IsAscending() {
    for (std::size_t i = 1; i < kTable.size(); ++i)
        if (kTable[i - 1].status >= kTable[i].status) return false;
    return true;
}
static_assert(IsAscending(), "exit statuses out of order");

}  // namespace exit_status
