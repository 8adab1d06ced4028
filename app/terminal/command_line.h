// The command line: --help, --version, --list-backups, --restore (see
// app/terminal/restore.h), --list, --search and --update
// (app/terminal/terminal_jobs.h). main() hands argv here before the toolkit
// starts, so each answers without a display or a window; without arguments
// the program goes on to its window.
#pragma once

#include <cstdio>
#include <optional>

#include "app/terminal/exit_status.h"

namespace command_line {

// Exit status of a refused command line, as getopt-based tools use it.
constexpr int kUsageError = exit_status::kUsage;

// Prints the help (-h or --help anywhere before "--" wins over everything
// else), the version or the list of backups to out, runs a restore, a list,
// a search or an update (questions answered from in), or prints one short
// complaint (and where to find the help) to err. Returns the exit status
// when the program is to end here (app/terminal/exit_status.h): 0 after the
// help, the version or the list, 1 when out cannot take them, the command's
// status, kUsageError for anything else on the command line. Nothing when
// there are no arguments. --list, --search and --update open the support
// log first.
std::optional<int> Handle(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err);

// The line that says the window cannot open for want of a display, and what
// to run instead; main() prints it and ends with kNoDisplay.
void SayNoDisplay(std::FILE* err);
constexpr int kNoDisplay = exit_status::kFailed;

}  // namespace command_line
