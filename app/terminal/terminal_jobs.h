// The terminal: the command line (app/terminal/command_line.h) and the
// terminal's face of the jobs. --search and --update run the same search and
// update jobs as the window (app/jobs/search_job.h, app/jobs/update_job.h), with the same writers' lock,
// settings backup and support-log lines, on the program's own thread and
// without a display; --list reads every adapter connected. What the window
// would show goes to standard output as facts (or one JSON object, and then
// nothing else); progress, questions and refusals go to standard error. The
// hints name the command or option that acts, never a button of the window.
//
// SIGINT or SIGTERM while the update job runs acts as closing the window and
// answering Yes: the job stops at its next safe point (a second signal ends
// the program at once). SIGHUP (the terminal or SSH session closed) and
// SIGPIPE (a closed pipe on standard output or error) do the same, and what
// is then written to the closed output is dropped: the update stops rather
// than running on unseen, holding the adapter against the user's next
// command; the next run completes it. SIGINT before the update job (during
// the search or the question) ends the command as interrupted, nothing
// written.
//
// Exit statuses: app/terminal/exit_status.h.
#pragma once

#include <cstdio>

#include "app/terminal/adapter_choice.h"

namespace terminal_jobs {

struct Options {
    bool json = false;         // one JSON object on out instead of lines
    bool yes = false;          // --update: do not ask
    bool allow_older = false;  // --update: install this tool's release over a newer one
    bool reinstall = false;    // --update: write the release the adapter already has
    adapter_choice::Selection pick;  // --serial, --port
};

// One line per adapter connected on out (or one JSON object with an array):
// serial, release, bootloader, USB location. Done when one was listed, not
// found when none is connected.
int List(const Options& opts, std::FILE* out, std::FILE* err);

// Finds and reads the adapter (the one connected, or the one picked) and
// prints what the window would show and what an update would write. With
// several adapters and none picked, lists them as List does. Done when an
// adapter of this tool's model was found and read (whatever it needs).
int Search(const Options& opts, std::FILE* out, std::FILE* err);

// Search, then the update it offers: asks "Update adapter <serial> from
// <release> to <release>? [y/N]" on err, answered from in, unless opts.yes;
// with opts.json it never asks, and refuses without opts.yes. Refuses,
// writing nothing, a newer adapter without opts.allow_older and one that
// already has this release without opts.reinstall. Progress goes to err: a
// one-line bar, redrawn, on a terminal that can redraw, one line per step
// and per tenth of an image otherwise. Done only after "Update Done".
int Update(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace terminal_jobs
