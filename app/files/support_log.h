// The support log: the two diagnostic logs (adapter/msg_log.h) kept in the
// user's state directory, so that every search and update leaves a record
// that a support request can include.
//
// Open runs once in main(), before the toolkit starts and before any worker
// exists (my_msg_out_init must not race a report). The files stay open until
// the C library closes them at exit. A tool without its log still works:
// every failure here ends in the logs staying closed and one line on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace support_log {

// Below the state directory; scripts/run.sh keeps the simulated adapter here too.
constexpr const char* kDirName = "ramsel-q-update";
constexpr const char* kShortLogName = "ramsel-q-update.log";
constexpr const char* kFullLogName = "ramsel-q-update-full.log";
// Appended to a log moved aside; one older generation is kept.
constexpr const char* kOlderSuffix = ".1";
// A log larger than this at start-up is moved aside, so that neither
// generation grows much past it (a full update adds a few KiB).
constexpr std::uintmax_t kRotateBytes = 1024 * 1024;

// ${XDG_STATE_HOME}/ramsel-q-update, or $HOME/.local/state/ramsel-q-update
// when XDG_STATE_HOME is unset, empty or relative (the XDG base directory
// rules); %LOCALAPPDATA%\ramsel-q-update on Windows; an empty path when the
// system does not say where (state_folder::NoStateHomeReason).
std::filesystem::path Directory();

// Creates dir (for the user alone: mode 0700 for every part it has to make on
// Linux; a dir that is not the user's alone is refused, see
// app/files/state_folder.h), moves each log over
// kRotateBytes aside to its ".1" name (replacing the older one) and opens both
// logs for appending. True when both are open; otherwise neither is, and one
// line on err says what failed.
bool Open(const std::filesystem::path& dir, std::FILE* err);

}  // namespace support_log
