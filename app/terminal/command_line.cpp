#include "app/terminal/command_line.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/terminal/restore.h"
#include "app/terminal/terminal_jobs.h"
#include "app/files/settings_backup.h"
#include "app/files/state_folder.h"
#include "app/files/support_log.h"
#include "firmware/release.h"

namespace command_line {

namespace {

constexpr const char* kProgram = "ramsel-q-update";

void PrintHelp(std::FILE* out) {
    const std::filesystem::path logs_dir = support_log::Directory();
    const std::filesystem::path backups_dir = settings_backup::Directory();
    const std::string no_home = std::string("none (") + state_folder::NoStateHomeReason() + ")";
    // With the system's separator at the end: the folders, not files.
    const std::string backups = backups_dir.empty() ? no_home : state_folder::Utf8(backups_dir / "<serial>" / "");
    const std::string logs = logs_dir.empty() ? no_home : state_folder::Utf8(logs_dir / "");
    const std::string release = sa_release_text(SA_TOOL_RELEASE_VER);
    std::fprintf(out,
                 "Usage: %s [--help | --version | --list-backups | --restore FILE [--force] [--yes]]\n"
                 "       %s --search [--json]\n"
                 "       %s --update [--yes] [--allow-older] [--reinstall] [--json]\n"
                 "Bring the firmware of a Torva Ramsel-Q lens-mount adapter (USB 1fc9:0083) up to date.\n"
                 "\n"
                 "Without options the tool opens its window: Search finds the adapter and tells\n"
                 "whether an update is due, Update FW writes firmware release %s.\n"
                 "\n"
                 "  --search        find the one adapter connected and show its model, release,\n"
                 "                  serial and bootloader, and what an update would write\n"
                 "  --update        search, then write release %s as Update FW does\n"
                 "  --yes           with --update or --restore: do not ask before writing\n"
                 "  --allow-older   with --update: install %s over a newer release\n"
                 "  --reinstall     with --update: write %s again onto an adapter that has it\n"
                 "  --json          with --search or --update: print one JSON object\n"
                 "  --list-backups  list the saved adapter settings: serial, time, release,\n"
                 "                  lens entries in use, file\n"
                 "  --restore FILE  write the lens table and expert settings of a backup back\n"
                 "                  to the one adapter connected, and read them back to check\n"
                 "  --force         with --restore: even onto an adapter with another serial\n"
                 "  --help          show this help and exit\n"
                 "  --version       show the version and exit\n"
                 "\n"
                 "Exit status: 0 when done (--search: an adapter was found and read; --update:\n"
                 "\"Update Done\"), 1 when refused, stopped or failed (why on standard error),\n"
                 "2 for a command line that is not understood, 5 when another Ramsel-Q tool is\n"
                 "using the adapter (nothing was sent; try again later), 130 when Ctrl-C ended\n"
                 "--search, or --update before it wrote anything (in its search or its question).\n"
                 "Ctrl-C, a closed terminal or a closed pipe while --update writes stops it at\n"
                 "the next safe point (status 1); the last line names the command that\n"
                 "completes it.\n"
                 "\n"
                 "Every update first saves the adapter's settings (lens table, expert settings,\n"
                 "system record) to %s\n"
                 "Support logs: %s\n"
                 "Include them in a support request. The manual: man %s\n",
                 kProgram, kProgram, kProgram, release.c_str(), release.c_str(), release.c_str(), release.c_str(),
                 backups.c_str(), logs.c_str(), kProgram);
}

void PrintVersion(std::FILE* out) {
    std::fprintf(out, "%s %s\nAdapter firmware release: %s\n", kProgram, sa_tool_version_text().c_str(),
                 sa_tool_release_text().c_str());
}

// A full disk or a closed pipe must not pass for a shown help.
int Flushed(std::FILE* out, std::FILE* err) {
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

    // One command (--restore FILE or --restore=FILE, --search, --update) and
    // its options, in any order.
    enum class Command { None, Restore, Search, Update };
    Command command = Command::None;
    std::string command_name;
    restore::Options restore_opts;
    terminal_jobs::Options job_opts;
    bool force = false;
    std::string complaint;
    // Options and the commands they belong to, for the complaint.
    std::vector<std::pair<std::string, std::string>> given;  // option, what it needs
    const auto set_command = [&](Command c, const std::string& name) {
        if (command == c)
            complaint = "option '" + name + "' given twice";
        else if (command != Command::None)
            complaint = "options '" + command_name + "' and '" + name + "' exclude each other";
        command = c;
        command_name = name;
    };
    for (int i = 1; i < argc && complaint.empty(); ++i) {
        const std::string a = argv[i];
        if (a == "--force") {
            force = true;
            given.emplace_back(a, "--restore");
        } else if (a == "--yes") {
            restore_opts.yes = job_opts.yes = true;
            given.emplace_back(a, "--restore or --update");
        } else if (a == "--json") {
            job_opts.json = true;
            given.emplace_back(a, "--search or --update");
        } else if (a == "--allow-older") {
            job_opts.allow_older = true;
            given.emplace_back(a, "--update");
        } else if (a == "--reinstall") {
            job_opts.reinstall = true;
            given.emplace_back(a, "--update");
        } else if (a == "--search") {
            set_command(Command::Search, a);
        } else if (a == "--update") {
            set_command(Command::Update, a);
        } else if (a == "--restore" || a.rfind("--restore=", 0) == 0) {
            const bool inline_file = a != "--restore";
            set_command(Command::Restore, "--restore");
            if (!complaint.empty()) break;
            if (!inline_file && i + 1 == argc)
                complaint = "option '--restore' requires a backup file";
            else
                restore_opts.file = inline_file ? a.substr(10) : argv[++i];
            if (complaint.empty() && restore_opts.file.empty()) complaint = "option '--restore' requires a backup file";
        } else if (a == "--help" || a == "--version" || a == "--list-backups") {
            // Each stands alone (alone, it was answered above).
            complaint = "unexpected argument '" + std::string(i == 1 ? argv[2] : a) + "'";
        } else if (a.size() > 1 && a[0] == '-') {
            complaint = "unrecognized option '" + a + "'";
        } else {
            complaint = "unexpected argument '" + a + "'";
        }
    }
    // Every option must belong to the command given.
    for (const auto& [option, needs] : given) {
        if (!complaint.empty()) break;
        const bool fits = (command == Command::Restore && needs.find("--restore") != std::string::npos) ||
                          (command == Command::Search && needs.find("--search") != std::string::npos) ||
                          (command == Command::Update && needs.find("--update") != std::string::npos);
        if (!fits) complaint = "option '" + option + "' needs " + needs;
    }
    if (!complaint.empty()) {
        std::fprintf(err, "%s: %s\n", kProgram, complaint.c_str());
        std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
        return kUsageError;
    }
    switch (command) {
        case Command::Restore:
            restore_opts.force = force;
            return restore::Run(restore_opts, in, out, err);
        case Command::Search:
        case Command::Update:
            // A search and an update leave their lines in the support log, as
            // the window's do.
            support_log::Open(support_log::Directory(), err);
            return command == Command::Search ? terminal_jobs::Search(job_opts, out, err)
                                              : terminal_jobs::Update(job_opts, in, out, err);
        case Command::None:
            break;
    }
    return kUsageError;  // not reached: an option without a command was refused above
}

}  // namespace command_line
