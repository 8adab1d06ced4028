// The command line's settings backups: --list-backups and --restore FILE.
// Both run before the toolkit, without a window. The restore finds the one
// adapter by the rules of Search (app/jobs/adapter_rules.h), writes the lens table
// and the expert record with the record functions the update job uses, and
// proves them by reading them back. The system record is never written: it
// belongs to the firmware.
//
// Exit status: 0 when done (or when the adapter already held the backup); 1
// when the restore was refused, declined or failed, with one line on err
// saying why. A restore cut off part-way is finished by running the same
// command again.
#pragma once

#include <cstdio>
#include <filesystem>

namespace restore {

// Lines of --list-backups on out: serial, time, release, lens entries in
// use, file. Returns 0, or 1 when out cannot take them.
int ListBackups(const std::filesystem::path& dir, std::FILE* out, std::FILE* err);

struct Options {
    std::filesystem::path file;
    bool force = false;  // restore onto an adapter with another serial
    bool yes = false;    // do not ask
};

// Restores opts.file onto the one adapter connected. What will change goes
// to out, progress and refusals to err; the question "Restore? [y/N]" is
// answered from in unless opts.yes.
int Run(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace restore
