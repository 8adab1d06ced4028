// The tool's own folders below the state directory (the support logs, the
// settings backups): made with mode 0700, and used only while they are still
// the user's alone. A folder that is a symbolic link, belongs to another
// user, or can be written by group or others is refused with the reason, so
// that nobody else can read the user's settings or swap files under the tool.
//
// The folders are opened one by one without following links, and the caller
// goes on from the descriptor (openat), so a folder swapped after the check
// is never the one written into. The folders above the tool's own (the home,
// ~/.local/state, $XDG_STATE_HOME) are the user's business: they are made
// (0700) when missing, and taken as they are.
#pragma once

#include <filesystem>
#include <string>

namespace state_folder {

// Opens dir as a folder of the tool's own, making it and every missing
// folder above it first. Returns an O_DIRECTORY descriptor for the caller to
// close, or -1 with the reason (naming the folder) in why.
int Open(const std::filesystem::path& dir, std::string& why);

// The same for the folder name inside the own folder open at parent_fd;
// shown is its path for the reason.
int OpenIn(int parent_fd, const std::string& name, const std::filesystem::path& shown, std::string& why);

// "'path'", the way reasons name a path.
std::string Quoted(const std::filesystem::path& p);

// The environment variable name as a path when it is absolute; empty when
// it is unset or relative (the XDG base directory rules count a relative
// path as unset).
std::filesystem::path AbsoluteFromEnv(const char* name);

}  // namespace state_folder
