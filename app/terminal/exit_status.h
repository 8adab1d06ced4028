// The exit statuses of the command line, one table for every command, so
// that a script can tell "nothing to do" from "failed". The --help text, the
// manual page and the README show the same table, and a command's JSON names
// its end with the word beside its status.
#pragma once

namespace exit_status {

// "done" (--update, --restore); "found" (--search, --list): an adapter was
// found and read.
constexpr int kDone = 0;
// "failed", or "stopped" (an update stopped at a safe point): why on
// standard error.
constexpr int kFailed = 1;
// A command line that is not understood (as getopt-based tools end).
constexpr int kUsage = 2;
// "not found": no adapter of this model on USB (with the serial or at the
// port given).
constexpr int kNotFound = 3;
// "refused" or "declined": nothing was written, by rule (already at this
// release, newer without --allow-older, --json without --yes, another
// adapter's backup without --force) or by the user's answer.
constexpr int kNothingWritten = 4;
// "busy": another Ramsel-Q tool is using the adapter; nothing was sent, and
// the same command may go through later. A lock that cannot be taken at all
// is a failure: waiting would never end.
constexpr int kBusy = 5;
// "interrupted": Ctrl-C before anything was written; the status a shell
// gives a program that SIGINT ended (128 + 2), which scripts already take
// for an interrupt.
constexpr int kInterrupted = 130;

}  // namespace exit_status
