#include "app/terminal/command_line.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wx/translation.h>

#include "adapter/link.h"
#include "adapter/usb_places.h"
#include "app/files/settings_backup.h"
#include "app/files/state_folder.h"
#include "app/files/support_log.h"
#include "app/terminal/console.h"
#include "app/terminal/restore.h"
#include "app/terminal/terminal_jobs.h"
#include "app/terminal/terminal_words.h"
#include "firmware/release.h"

namespace command_line {

namespace {

using terminal_words::Filled;
using terminal_words::Tr;

// N_ (wx/translation.h) marks a text for the catalog; Tr looks it up.

constexpr const char* kProgram = "ramsel-q-update";

// An option of the help and its text; each line of the text after the
// first starts under the first.
struct OptionHelp {
    const char* option;
    const char* text;
};
constexpr int kOptionColumn = 19;
// TRANSLATORS: the text of an option in --help, beside the option; keep
// each line under 60 columns and the options (--update) as they are. Each
// %s is filled in this order: the release, the program's name.
constexpr OptionHelp kOptionHelps[] = {
    {"--list", N_("list the adapters connected, one line each: serial, release,\nbootloader, USB location")},
    {"--search", N_("find the adapter and show its model, release, serial,\n"
                    "bootloader and USB location, and what an update would write")},
    {"--update", N_("search, then write release %s as the window does")},
    {"--serial SERIAL", N_("with --search, --update or --restore: the adapter with this\n"
                           "serial, when several are connected")},
    // TRANSLATORS: %s is a USB location as the system writes it: "1-4.2"
    // on Linux, a long location path on Windows.
    {"--port LOCATION", N_("with --search, --update or --restore: the adapter plugged in\n"
                           "at this USB location, as --list shows it, such as\n%s")},
    {"-y, --yes", N_("with --update or --restore: do not ask before writing")},
    {"--allow-older", N_("with --update: install %s over a newer release")},
    {"--reinstall", N_("with --update: write %s again onto an adapter that has it")},
    {"--json", N_("with --list, --search or --update: print one JSON object on\n"
                  "standard output and nothing else there; never asks")},
    {"--list-backups", N_("list the saved adapter settings: serial, time, release,\nlens entries in use, file")},
    {"--restore FILE", N_("write the lens table and expert settings of a backup back\n"
                          "to the adapter, and read them back to check")},
    {"--force", N_("with --restore: even onto an adapter with another serial")},
    {"-h, --help", N_("show this help and exit")},
    {"--version", N_("show the version and exit")},
    {"--", N_("end of the options (a FILE that begins with '-' follows)")},
};

// text's lines, the first after lead, each later one indented by indent.
std::string Indented(const std::string& lead, const std::string& text, std::size_t indent) {
    std::string lines = lead;
    for (const char c : text) {
        lines += c;
        if (c == '\n') lines.append(indent, ' ');
    }
    return lines + "\n";
}

std::string OptionLines(const OptionHelp& help, const std::string& text) {
    std::string lead = "  " + std::string(help.option);
    lead.append(lead.size() < kOptionColumn ? kOptionColumn - lead.size() : 1, ' ');
    return Indented(lead, text, kOptionColumn);
}

// "    4  "refused", "declined": nothing written, ..."; the words scripts
// read stay as they are.
std::string ExitStatusLines(const exit_status::Row& row) {
    std::string lead = std::to_string(row.status);
    lead = std::string(lead.size() < 5 ? 5 - lead.size() : 0, ' ') + lead + "  ";
    const std::size_t indent = lead.size();
    std::string words;
    for (const char* w : row.results)
        if (w) words += (words.empty() ? "\"" : ", \"") + std::string(w) + "\"";
    if (!words.empty()) lead += words + ": ";
    return Indented(lead, Tr(row.meaning), indent);
}

void PrintHelp(std::FILE* out) {
    const std::filesystem::path logs_dir = support_log::Directory();
    const std::filesystem::path backups_dir = settings_backup::Directory();
    const std::string no_home = Filled(N_("none (%s)"), {state_folder::NoStateHomeReason()});
    // With the system's separator at the end: the folders, not files.
    const std::string backups =
        backups_dir.empty() ? no_home : console::Printable(state_folder::Utf8(backups_dir / "<serial>" / ""));
    const std::string logs = logs_dir.empty() ? no_home : console::Printable(state_folder::Utf8(logs_dir / ""));
    const std::string release = sa_release_text(SA_TOOL_RELEASE_VER);
    const std::string p = kProgram;
    std::string help =
        // TRANSLATORS: the options stay as they are; each %s is the program's name.
        Filled(N_("Usage: %s [--help | --version | --list-backups]\n"
                  "       %s --list [--json]\n"
                  "       %s --search [--serial SERIAL] [--port LOCATION] [--json]\n"
                  "       %s --update [--yes] [--allow-older] [--reinstall] [--serial SERIAL]\n"
                  "                       [--port LOCATION] [--json]\n"
                  "       %s --restore FILE [--force] [--yes] [--serial SERIAL] [--port LOCATION]"),
               {p, p, p, p, p}) +
        "\n" + Tr(N_("Bring the firmware of a Torva Ramsel-Q lens-mount adapter (USB 1fc9:0083) up to date.")) +
        "\n\n" +
        // TRANSLATORS: %s is the release the tool writes.
        Filled(N_("Without options the tool opens its window, which finds the adapter, tells\n"
                  "whether an update is due and writes firmware release %s."),
               {release}) +
        "\n\n";
    for (const OptionHelp& option : kOptionHelps) {
        const bool port = std::string_view(option.option) == "--port LOCATION";
        help += OptionLines(option, Filled(option.text, {port ? sa_usb_location_example() : release}));
    }
    // TRANSLATORS: "result" is the key of --json's object, as scripts read it.
    help += "\n" + Tr(N_("Exit status, and the \"result\" of --json:")) + "\n";
    for (const exit_status::Row& row : exit_status::kTable) help += ExitStatusLines(row);
    help += Tr(N_("Ctrl-C, a closed terminal or a closed pipe while --update writes stops it at\n"
                  "the next safe point (status 1); the last line names the command that\n"
                  "completes it.")) +
            "\n\n";
    // TRANSLATORS: %s is the backups' folder.
    help += Filled(N_("Every update first saves the adapter's settings (lens table, expert settings,\n"
                      "system record) to %s"),
                   {backups}) +
            "\n" + Filled(N_("Support logs: %s"), {logs}) + "\n";
    // Where the user reads on: the manual page, or the guide beside the
    // program where the system has no manual pages.
    const std::string guide = console::InstalledGuide();
    help += (guide.empty() ? Filled(N_("Include them in a support request. The manual: man %s"), {p})
                           : Filled(N_("Include them in a support request. The guide: %s"), {console::Printable(guide)})) +
            "\n";
    std::fputs(help.c_str(), out);
}

void PrintVersion(std::FILE* out) {
    std::fprintf(out, "%s %s\n%s\n", kProgram, sa_tool_version_text().c_str(),
                 Filled(N_("Adapter firmware release: %s"),
                        {SA_TOOL_RELEASE_IS_TEST
                             ? Filled(N_("%s (test release: for the simulated adapter only)"),
                                      {sa_release_text(SA_TOOL_RELEASE_VER)})
                             : sa_release_text(SA_TOOL_RELEASE_VER)})
                     .c_str());
}

// A full disk or a closed pipe must not pass for a shown help.
int Flushed(std::FILE* out, std::FILE* err) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
    std::fprintf(err, "%s: %s\n", kProgram, Filled(N_("write error: %s"), {std::strerror(errno)}).c_str());
    return 1;
}

enum class Command { None, Version, ListBackups, List, Restore, Search, Update };

// What each option needs, for the complaint.
struct Belongs {
    const char* needs;
    bool restore, search, update, list;
};
constexpr Belongs kYes{"--restore or --update", true, false, true, false};
constexpr Belongs kJson{"--list, --search or --update", false, true, true, true};
constexpr Belongs kUpdateOnly{"--update", false, false, true, false};
constexpr Belongs kRestoreOnly{"--restore", true, false, false, false};
constexpr Belongs kPick{"--search, --update or --restore", true, true, true, false};

bool Fits(const Belongs& b, Command c) {
    return (c == Command::Restore && b.restore) || (c == Command::Search && b.search) ||
           (c == Command::Update && b.update) || (c == Command::List && b.list);
}

}  // namespace

void SayNoDisplay(std::FILE* err) {
    const std::string p = kProgram;
    std::fprintf(err, "%s: %s\n", kProgram,
                 Filled(N_("no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot "
                           "open; from a terminal, '%s --search' shows the adapter and '%s --update' updates it "
                           "(see --help)"),
                        {p, p})
                     .c_str());
}

std::optional<int> Handle(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err) {
    if (argc < 2) return std::nullopt;
    // The help wins wherever it stands among the options, as people add it to
    // the command they are typing.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "-h" || a == "--help") {
            PrintHelp(out);
            return Flushed(out, err);
        }
    }

    Command command = Command::None;
    std::string command_name;
    restore::Options restore_opts;
    terminal_jobs::Options job_opts;
    adapter_choice::Selection pick;
    bool restore_file_given = false;
    std::vector<std::string> operands;
    std::string complaint;
    std::vector<std::pair<std::string, const Belongs*>> given;
    const auto set_command = [&](Command c, const std::string& name) {
        if (command == c)
            complaint = Filled(N_("option '%s' given twice"), {name});
        else if (command != Command::None)
            complaint = Filled(N_("options '%s' and '%s' exclude each other"), {command_name, name});
        command = c;
        command_name = name;
    };
    // The value of an option: after '=' in the same argument, or the next
    // argument unless that is an option itself.
    const auto value_of = [&](int& i, const std::string& a, const std::string& name, std::string& value) {
        if (a.size() > name.size() && a[name.size()] == '=') {
            value = a.substr(name.size() + 1);
        } else if (i + 1 < argc && argv[i + 1][0] != '-') {
            value = argv[++i];
        } else {
            value.clear();
        }
        return !value.empty();
    };
    const auto is = [](const std::string& a, const char* name) {
        const size_t n = std::strlen(name);
        return a.compare(0, n, name) == 0 && (a.size() == n || a[n] == '=');
    };
    bool options_end = false;
    for (int i = 1; i < argc && complaint.empty(); ++i) {
        const std::string a = argv[i];
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            operands.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--force") {
            restore_opts.force = true;
            given.emplace_back(a, &kRestoreOnly);
        } else if (a == "--yes" || a == "-y") {
            restore_opts.yes = job_opts.yes = true;
            given.emplace_back(a, &kYes);
        } else if (a == "--json") {
            job_opts.json = true;
            given.emplace_back(a, &kJson);
        } else if (a == "--allow-older") {
            job_opts.allow_older = true;
            given.emplace_back(a, &kUpdateOnly);
        } else if (a == "--reinstall") {
            job_opts.reinstall = true;
            given.emplace_back(a, &kUpdateOnly);
        } else if (is(a, "--serial")) {
            if (pick.by_serial) complaint = Filled(N_("option '%s' given twice"), {"--serial"});
            else if (!value_of(i, a, "--serial", pick.serial)) complaint = Tr(N_("option '--serial' requires a serial"));
            pick.by_serial = true;
            given.emplace_back("--serial", &kPick);
        } else if (is(a, "--port")) {
            if (pick.by_port)
                complaint = Filled(N_("option '%s' given twice"), {"--port"});
            else if (!value_of(i, a, "--port", pick.port))
                complaint = Tr(N_("option '--port' requires a USB location such as 1-4.2 (--list shows them)"));
            else if (!sa_hid_is_port_path(pick.port))
                complaint = Filled(N_("option '--port': '%s' is no USB location such as 1-4.2 (--list shows them)"),
                                   {console::Printable(pick.port)});
            pick.by_port = true;
            given.emplace_back("--port", &kPick);
        } else if (a == "--search") {
            set_command(Command::Search, a);
        } else if (a == "--update") {
            set_command(Command::Update, a);
        } else if (a == "--list") {
            set_command(Command::List, a);
        } else if (a == "--version") {
            set_command(Command::Version, a);
        } else if (a == "--list-backups") {
            set_command(Command::ListBackups, a);
        } else if (is(a, "--restore")) {
            set_command(Command::Restore, "--restore");
            // The file follows, or comes with '=', or as an operand (after
            // "--" when it begins with '-'): never an option taken for it.
            if (complaint.empty() && a.size() > 9) {
                restore_opts.file = a.substr(10);
                restore_file_given = true;
                if (restore_opts.file.empty()) complaint = Tr(N_("option '--restore' requires a backup file"));
            }
        } else {
            complaint = Filled(N_("unrecognized option '%s'"), {console::Printable(a)});
        }
    }
    // Operands: the restore's file, if it has none yet; nothing else takes one.
    for (const std::string& o : operands) {
        if (!complaint.empty()) break;
        if (command == Command::Restore && !restore_file_given) {
            restore_opts.file = o;
            restore_file_given = !o.empty();
        } else {
            complaint = Filled(N_("unexpected argument '%s'"), {console::Printable(o)});
        }
    }
    if (complaint.empty() && command == Command::Restore && !restore_file_given)
        complaint = Tr(N_("option '--restore' requires a backup file"));
    // Every option must belong to the command given.
    for (const auto& [option, belongs] : given) {
        if (!complaint.empty()) break;
        if (!Fits(*belongs, command)) complaint = Filled(N_("option '%s' needs %s"), {option, belongs->needs});
    }
    if (complaint.empty() && command == Command::None) complaint = Tr(N_("no command given"));
    if (!complaint.empty()) {
        std::fprintf(err, "%s: %s\n", kProgram, complaint.c_str());
        std::fprintf(err, "%s\n", Filled(N_("Try '%s --help' for more information."), {kProgram}).c_str());
        return kUsageError;
    }
    restore_opts.pick = job_opts.pick = pick;
    switch (command) {
        case Command::Version:
            PrintVersion(out);
            return Flushed(out, err);
        case Command::ListBackups:
            return restore::ListBackups(settings_backup::Directory(), out, err);
        case Command::Restore:
            return restore::Run(restore_opts, in, out, err);
        case Command::List:
        case Command::Search:
        case Command::Update:
            // These leave their lines in the support log, as the window's do.
            support_log::Open(support_log::Directory(), err);
            if (command == Command::List) return terminal_jobs::List(job_opts, out, err);
            return command == Command::Search ? terminal_jobs::Search(job_opts, out, err)
                                              : terminal_jobs::Update(job_opts, in, out, err);
        case Command::None:
            break;
    }
    return kUsageError;  // not reached: a command line without a command was refused above
}

}  // namespace command_line
