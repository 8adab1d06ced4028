// The command line's settings backups: --list-backups and --restore FILE.
// Both run before the toolkit, without a window. The restore is the jobs'
// (app/jobs/restore_job.h): this is its face on the terminal, which checks
// the file, shows what will change, asks, and says how it ended.
//
// Exit status (app/terminal/exit_status.h): done when the lens table and
// expert settings read back as in the backup (or the adapter held them
// already); not found, busy, or nothing written when the restore was refused
// by rule (another adapter's backup without --force) or declined; failed
// otherwise, with one line on err saying why. A restore cut off part-way is
// finished by running the same command again.
#pragma once

#include <cstdio>
#include <filesystem>

#include "app/terminal/adapter_choice.h"

namespace restore {

// Lines of --list-backups on out: serial, time, release, lens entries in
// use, file. Returns 0, or 1 when out cannot take them.
int ListBackups(const std::filesystem::path& dir, std::FILE* out, std::FILE* err);

struct Options {
    std::filesystem::path file;
    bool force = false;  // restore onto an adapter with another serial
    bool yes = false;    // do not ask
    adapter_choice::Selection pick;  // --serial, --port
};

// Restores opts.file onto the adapter connected (or the one picked). What
// will change goes to out, progress and refusals to err; the question
// "Restore? [y/N]" is answered from in unless opts.yes.
int Run(const Options& opts, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace restore
