#include "app/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "app/support_log.h"
#include "firmware/release.h"

namespace command_line {

namespace {

constexpr const char* kProgram = "ramsel-q-update";

void PrintHelp(std::FILE* out) {
    const std::string logs = support_log::Directory().string();
    std::fprintf(out,
                 "Usage: %s [--help | --version]\n"
                 "Bring the firmware of a Torva Ramsel-Q lens-mount adapter (USB 1fc9:0083) up to date.\n"
                 "\n"
                 "Without options the tool opens its window: Search finds the adapter and tells\n"
                 "whether an update is due, Update FW writes firmware release %s.\n"
                 "\n"
                 "  --help     show this help and exit\n"
                 "  --version  show the version and exit\n"
                 "\n"
                 "Support logs: %s\n"
                 "Include them in a support request. The manual: man %s\n",
                 kProgram, sa_release_text(SA_TOOL_RELEASE_VER).c_str(),
                 logs.empty() ? "none (neither XDG_STATE_HOME nor HOME is an absolute path)" : (logs + "/").c_str(), kProgram);
}

void PrintVersion(std::FILE* out) {
    std::fprintf(out, "%s %s\nAdapter firmware release: %s\n", kProgram, sa_tool_version_text().c_str(),
                 sa_release_text(SA_TOOL_RELEASE_VER).c_str());
}

// A full disk or a closed pipe must not pass for a shown help.
int Flushed(std::FILE* out, std::FILE* err) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
    std::fprintf(err, "%s: write error: %s\n", kProgram, std::strerror(errno));
    return 1;
}

}  // namespace

std::optional<int> Handle(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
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
    if (arg == "--help" || arg == "--version")  // each stands alone
        std::fprintf(err, "%s: unexpected argument '%s'\n", kProgram, argv[2]);
    else if (arg.size() > 1 && arg[0] == '-')
        std::fprintf(err, "%s: unrecognized option '%s'\n", kProgram, arg.c_str());
    else
        std::fprintf(err, "%s: unexpected argument '%s'\n", kProgram, arg.c_str());
    std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
    return kUsageError;
}

}  // namespace command_line
