/*
 * Turns the arguments into an exit status, or into nothing when there are none. Handle first
 * answers the options that must stand alone, then reads the rest as a restore request in one loop
 * that ends at the first complaint. A request without complaint goes to the restore code with its
 * flags filled in, and that code's result becomes the exit status. Help and version text pass
 * through a final flush, so a failed write changes the status.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "app/restore.h"
#include "app/settings_backup.h"
#include "app/support_log.h"
#include "firmware/release.h"

namespace command_line {

namespace {

// A fixed name rather than argv[0], so messages and the man page reference stay the same however
// the program was started.
constexpr const char* kProgram = "ramsel-q-update";

// Both folders are turned into strings up front because an empty one means no home was found; the
// help then says so instead of printing a bare "/".
void PrintHelp(std::FILE* out) {
    const std::string logs = support_log::Directory().string();
    const std::string backups = settings_backup::Directory().string();
    constexpr const char* kNoHome = "none (neither XDG_STATE_HOME nor HOME is an absolute path)";
    // The five %s take their arguments in order: program, release, backups, logs, program. The
    // strings joined inside the call live until fprintf returns, so their c_str() pointers hold
    // long enough.
    std::fprintf(out,
                 "Usage: %s [--help | --version | --list-backups | --restore FILE [--force] [--yes]]\n"
                 "Bring the firmware of a Torva Ramsel-Q lens-mount adapter (USB 1fc9:0083) up to date.\n"
                 "\n"
                 "Without options the tool opens its window: Search finds the adapter and tells\n"
                 "whether an update is due, Update FW writes firmware release %s.\n"
                 "\n"
                 "  --help          show this help and exit\n"
                 "  --version       show the version and exit\n"
                 "  --list-backups  list the saved adapter settings: serial, time, release,\n"
                 "                  lens entries in use, file\n"
                 "  --restore FILE  write the lens table and expert settings of a backup back\n"
                 "                  to the one adapter connected, and read them back to check\n"
                 "  --force         with --restore: even onto an adapter with another serial\n"
                 "  --yes           with --restore: do not ask before writing\n"
                 "\n"
                 "Every update first saves the adapter's settings (lens table, expert settings,\n"
                 "system record) to %s\n"
                 "Support logs: %s\n"
                 "Include them in a support request. The manual: man %s\n",
                 kProgram, sa_release_text(SA_TOOL_RELEASE_VER).c_str(),
                 backups.empty() ? kNoHome : (backups + "/<serial>/").c_str(),
                 logs.empty() ? kNoHome : (logs + "/").c_str(), kProgram);
}

void PrintVersion(std::FILE* out) {
    std::fprintf(out, "%s %s\nAdapter firmware release: %s\n", kProgram, sa_tool_version_text().c_str(),
                 sa_tool_release_text().c_str());
}

// A full disk or a closed pipe must not pass for a shown help.
int Flushed(std::FILE* out, std::FILE* err) {
    // The output is buffered, so an error may show only at the flush. ferror also catches one from
    // an earlier print, after which the flush itself can succeed.
    if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
    std::fprintf(err, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return 1;
}

}  // namespace

std::optional<int> Handle(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err) {
    if (argc < 2) return std::nullopt;
    const std::string arg = argv[1];
    if (argc == 2 && arg == "--help") {
        PrintHelp(out);
        return Flushed(out, err);
    }
    if (argc == 2 && arg == "--version") {
        PrintVersion(out);
        return Flushed(out, err);
    }
    if (argc == 2 && arg == "--list-backups") return restore::ListBackups(settings_backup::Directory(), out, err);

    // --restore FILE (or --restore=FILE) with --force and --yes in any order.
    std::optional<restore::Options> restore_opts;
    bool force = false, yes = false;
    std::string complaint;
    // The loop stops at the first complaint, so one mistake gives one message. The index also
    // moves inside the body when --restore takes the next word as its file.
    for (int i = 1; i < argc && complaint.empty(); ++i) {
        const std::string a = argv[i];
        if (a == "--force") {
            force = true;
        } else if (a == "--yes") {
            yes = true;
        } else if (a == "--restore" || a.rfind("--restore=", 0) == 0) {
            // "--restore=" is ten characters, so substr(10) of "--restore=a.bak" is "a.bak". In
            // the two-word form the next word is the file even if it begins with a dash:
            // "--restore --yes" names a file "--yes".
            const bool inline_file = a != "--restore";
            if (restore_opts)
                complaint = "option '--restore' given twice";
            else if (!inline_file && i + 1 == argc)
                complaint = "option '--restore' requires a backup file";
            else
                restore_opts = restore::Options{inline_file ? a.substr(10) : argv[++i], false, false};
            // Catches both "--restore=" and an empty word after --restore.
            if (restore_opts && restore_opts->file.empty()) complaint = "option '--restore' requires a backup file";
        } else if (a == "--help" || a == "--version" || a == "--list-backups") {
            // Each stands alone (alone, it was answered above).
            complaint = "unexpected argument '" + std::string(i == 1 ? argv[2] : a) + "'";
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" or an empty argument is no option and falls to the last branch.
            // "--version=1" does land here, since the names above are compared whole.
            complaint = "unrecognized option '" + a + "'";
        } else {
            complaint = "unexpected argument '" + a + "'";
        }
    }
    // At least one argument was read and none was refused, so without --restore there can only
    // have been --force or --yes. When both were given, --force is the one named.
    if (complaint.empty() && !restore_opts)
        complaint = std::string("option '") + (force ? "--force" : "--yes") + "' needs --restore";
    if (!complaint.empty()) {
        std::fprintf(err, "%s: %s\n", kProgram, complaint.c_str());
        std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
        return kUsageError;
    }
    // Set after the loop because a flag may stand before --restore, when there are no options yet
    // to hold it.
    restore_opts->force = force;
    restore_opts->yes = yes;
    return restore::Run(*restore_opts, in, out, err);
}

}  // namespace command_line
