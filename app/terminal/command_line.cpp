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

constexpr const char* kNoBackupFile = N_("option '--restore' requires a backup file");

// What the command line asks for, as its options set it.
struct Request {
    Command command = Command::None;
    const char* command_name = "";
    restore::Options restore;
    terminal_jobs::Options job;
    adapter_choice::Selection pick;
    bool restore_file_given = false;
    std::string complaint;  // the first thing not understood; empty when all was
};

// What may follow an option's name.
enum class Takes {
    Nothing,     // --json: "--json=1" is no option of ours
    Value,       // --serial SERIAL or --serial=SERIAL, given once; the next
                 // argument is never an option taken for the value
    JoinedFile,  // --restore=FILE; without '=' the file comes as an operand
                 // (after "--" when it begins with '-')
};

// One option of the command line: how it is spelled, what may follow it, and
// what it sets.
struct Option {
    const char* name;
    const char* short_name;  // or nullptr
    Takes takes;
    Command command;         // the command it gives; Command::None for an option of a command
    const Belongs* belongs;  // the commands an option of a command is for; nullptr for a command
    const char* missing;     // the complaint when its value is missing (marked for the catalog; a %s
                             // in it is filled with an example of a USB location)
    void (*set)(Request& q, const std::string& value);  // what it sets; nullptr for a command alone
};

void SetPort(Request& q, const std::string& port) {
    q.pick.by_port = true;
    q.pick.port = port;
    if (!sa_hid_is_port_path(port))
        // TRANSLATORS: the first %s is what the user gave, the second a USB
        // location as the system writes it ("1-4.2" on Linux, a long
        // location path on Windows).
        q.complaint = Filled(N_("option '--port': '%s' is no USB location such as %s (--list shows them)"),
                             {console::Printable(port), sa_usb_location_example()});
}

constexpr Option kOptions[] = {
    {"--search", nullptr, Takes::Nothing, Command::Search, nullptr, nullptr, nullptr},
    {"--update", nullptr, Takes::Nothing, Command::Update, nullptr, nullptr, nullptr},
    {"--list", nullptr, Takes::Nothing, Command::List, nullptr, nullptr, nullptr},
    {"--version", nullptr, Takes::Nothing, Command::Version, nullptr, nullptr, nullptr},
    {"--list-backups", nullptr, Takes::Nothing, Command::ListBackups, nullptr, nullptr, nullptr},
    {"--restore", nullptr, Takes::JoinedFile, Command::Restore, nullptr, kNoBackupFile,
     [](Request& q, const std::string& file) {
         q.restore.file = file;
         q.restore_file_given = true;
     }},
    {"--force", nullptr, Takes::Nothing, Command::None, &kRestoreOnly, nullptr,
     [](Request& q, const std::string&) { q.restore.force = true; }},
    {"--yes", "-y", Takes::Nothing, Command::None, &kYes, nullptr,
     [](Request& q, const std::string&) { q.restore.yes = q.job.yes = true; }},
    {"--json", nullptr, Takes::Nothing, Command::None, &kJson, nullptr,
     [](Request& q, const std::string&) { q.job.json = true; }},
    {"--allow-older", nullptr, Takes::Nothing, Command::None, &kUpdateOnly, nullptr,
     [](Request& q, const std::string&) { q.job.allow_older = true; }},
    {"--reinstall", nullptr, Takes::Nothing, Command::None, &kUpdateOnly, nullptr,
     [](Request& q, const std::string&) { q.job.reinstall = true; }},
    {"--serial", nullptr, Takes::Value, Command::None, &kPick, N_("option '--serial' requires a serial"),
     [](Request& q, const std::string& serial) {
         q.pick.by_serial = true;
         q.pick.serial = serial;
     }},
    {"--port", nullptr, Takes::Value, Command::None, &kPick,
     // TRANSLATORS: %s is a USB location as the system writes it.
     N_("option '--port' requires a USB location such as %s (--list shows them)"), SetPort},
};

// The option spelled so: its long name (before any '=') or its short one.
const Option* Find(const std::string& spelled) {
    for (const Option& o : kOptions)
        if (spelled == o.name || (o.short_name && spelled == o.short_name)) return &o;
    return nullptr;
}

Request Parse(int argc, const char* const* argv) {
    Request q;
    std::vector<std::string> operands;
    // The options of a command, as spelled, for the check that each belongs
    // to the command given.
    std::vector<std::pair<std::string, const Belongs*>> given;
    const auto set_command = [&q](Command c, const char* name) {
        if (q.command == c)
            q.complaint = Filled(N_("option '%s' given twice"), {name});
        else if (q.command != Command::None)
            q.complaint = Filled(N_("options '%s' and '%s' exclude each other"), {q.command_name, name});
        q.command = c;
        q.command_name = name;
    };
    const auto was_given = [&given](const char* name) {
        for (const auto& [option, belongs] : given)
            if (option == name) return true;
        return false;
    };
    bool options_end = false;
    for (int i = 1; i < argc && q.complaint.empty(); ++i) {
        const std::string a = argv[i];
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // A long option's value may follow '=' in the same argument.
        const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        const bool joined = equals != std::string::npos;
        const std::string spelled = a.substr(0, equals);
        const Option* o = Find(spelled);
        if (!o || (joined && o->takes == Takes::Nothing)) {
            q.complaint = Filled(N_("unrecognized option '%s'"), {console::Printable(a)});
            continue;
        }
        if (o->command != Command::None) {
            set_command(o->command, o->name);
            if (!q.complaint.empty()) continue;
        }
        if (o->takes == Takes::Value && was_given(o->name)) {
            q.complaint = Filled(N_("option '%s' given twice"), {o->name});
            continue;
        }
        std::string value;
        if (joined) {
            value = a.substr(equals + 1);
        } else if (o->takes == Takes::Value && i + 1 < argc && argv[i + 1][0] != '-') {
            value = argv[++i];
        }
        if ((joined || o->takes == Takes::Value) && value.empty()) {
            q.complaint = Filled(o->missing, {sa_usb_location_example()});
            continue;
        }
        // Without '=' the restore's file is left to the operands.
        if (o->set && (joined || o->takes != Takes::JoinedFile)) o->set(q, value);
        if (o->belongs) given.emplace_back(spelled, o->belongs);
    }
    // Operands: the restore's file, if it has none yet; nothing else takes one.
    for (const std::string& operand : operands) {
        if (!q.complaint.empty()) break;
        if (q.command == Command::Restore && !q.restore_file_given) {
            q.restore.file = operand;
            q.restore_file_given = !operand.empty();
        } else {
            q.complaint = Filled(N_("unexpected argument '%s'"), {console::Printable(operand)});
        }
    }
    if (q.complaint.empty() && q.command == Command::Restore && !q.restore_file_given) q.complaint = Tr(kNoBackupFile);
    // Every option must belong to the command given.
    for (const auto& [option, belongs] : given) {
        if (!q.complaint.empty()) break;
        if (!Fits(*belongs, q.command)) q.complaint = Filled(N_("option '%s' needs %s"), {option, belongs->needs});
    }
    if (q.complaint.empty() && q.command == Command::None) q.complaint = Tr(N_("no command given"));
    return q;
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

    Request q = Parse(argc, argv);
    if (!q.complaint.empty()) {
        std::fprintf(err, "%s: %s\n", kProgram, q.complaint.c_str());
        std::fprintf(err, "%s\n", Filled(N_("Try '%s --help' for more information."), {kProgram}).c_str());
        return kUsageError;
    }
    q.restore.pick = q.job.pick = q.pick;
    switch (q.command) {
        case Command::Version:
            PrintVersion(out);
            return Flushed(out, err);
        case Command::ListBackups:
            return restore::ListBackups(settings_backup::Directory(), out, err);
        case Command::Restore:
            return restore::Run(q.restore, in, out, err);
        case Command::List:
        case Command::Search:
        case Command::Update:
            // These leave their lines in the support log, as the window's do.
            support_log::Open(support_log::Directory(), err);
            if (q.command == Command::List) return terminal_jobs::List(q.job, out, err);
            return q.command == Command::Search ? terminal_jobs::Search(q.job, out, err)
                                                : terminal_jobs::Update(q.job, in, out, err);
        case Command::None:
            break;
    }
    return kUsageError;  // not reached: a command line without a command was refused above
}

}  // namespace command_line
