// The command line: --help and --version, nothing else. main() hands argv
// here before the toolkit starts, so both answer without a display, a window
// or USB; without arguments the program goes on to its dialog.
#pragma once

#include <cstdio>
#include <optional>

namespace command_line {

// Exit status of a refused command line, as getopt-based tools use it.
constexpr int kUsageError = 2;

// Prints the help or the version to out, or one short complaint (and where to
// find the help) to err. Returns the exit status when the program is to end
// here: 0 after the help or the version, 1 when out cannot take them,
// kUsageError for anything else on the command line. Nothing when there are
// no arguments.
std::optional<int> Handle(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace command_line
