// The terminal: the command line (app/terminal/command_line.h) and the
// terminal's face of the jobs. --search and --update run the same search and
// update jobs as the window (app/jobs/jobs.h), with the same writers' lock,
// settings backup and support-log lines, on the program's own thread and
// without a display. What the window would show goes to standard output as
// facts (or one JSON object); progress, questions and refusals go to standard
// error.
//
// SIGINT or SIGTERM while the update job runs acts as closing the window and
// answering Yes: the job stops at its next safe point (a second signal ends
// the program at once). SIGHUP (the terminal or SSH session closed) and
// SIGPIPE (a closed pipe on standard output or error) do the same, and what
// is then written to the closed output is dropped: the update stops rather
// than running on unseen, holding the adapter against the user's next
// command; the next run completes it. SIGINT before the update job (during
// the search or the question) ends the command with kInterrupted, nothing
// written.
#pragma once

#include <cstdio>

namespace terminal_jobs {

// Exit statuses of --search and --update; 2 (a bad command line) is the
// command line's.
constexpr int kSucceeded = 0;
constexpr int kNotDone = 1;
// Ctrl-C before anything was written: the status a shell gives a program that
// SIGINT ended (128 + 2), which scripts already take for an interrupt, apart
// from 1 (refused, stopped or failed).
constexpr int kInterrupted = 130;
// Another tool holds the adapter (console::kBusyStatus).
constexpr int kBusy = 5;

struct Options {
    bool json = false;         // one JSON object on out instead of lines
    bool yes = false;          // --update: do not ask
    bool allow_older = false;  // --update: install this tool's release over a newer one
    bool reinstall = false;    // --update: write the release the adapter already has
};

// Finds and reads the one adapter and prints what the window would show and
// what an update would write. 0 when an adapter of this tool's model was
// found and read (whatever it needs), kInterrupted after SIGINT, 1 when not
// (why on err).
int Search(const Options& opts, std::FILE* out, std::FILE* err);

// Search, then the update it offers: asks "Update adapter <serial> from
// <release> to <release>? [y/N]" on err, answered from in, unless opts.yes.
// Refuses, writing nothing, a newer adapter without opts.allow_older and one
// that already has this release without opts.reinstall. Progress goes to
// err: a one-line bar when err is a terminal, one line per step otherwise.
// 0 only after "Update Done"; kInterrupted after SIGINT before the job; 1
// otherwise.
int Update(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace terminal_jobs
