#include "app/terminal/adapter_choice.h"

#include <wx/translation.h>

#include "app/files/settings_backup.h"
#include "app/terminal/exit_status.h"
#include "app/terminal/terminal_words.h"
#include "firmware/release.h"

namespace adapter_choice {

namespace {

using terminal_words::Filled;
using terminal_words::Tr;

// N_ (wx/translation.h) marks a text for the catalog; Tr looks it up.
constexpr const char* kListHint = N_("('ramsel-q-update --list' shows the adapters connected)");

bool PlainWord(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

Choice Stop(int status, const char* result, std::string why) {
    Choice c;
    c.status = status;
    c.result = result;
    c.why = std::move(why);
    return c;
}

}  // namespace

std::string Again(const Selection& s, const std::string& location) {
    std::string again;
    const bool serial_reaches = s.by_serial && PlainWord(s.serial) && s.serial != settings_backup::kUnknownSerial;
    if (serial_reaches) again += " --serial " + s.serial;
    if ((s.by_port || (s.by_serial && !serial_reaches)) && !location.empty()) again += " --port " + location;
    return again;
}

Choice Choose(const Selection& s) {
    jobs::Target target;
    std::vector<jobs::ListedAdapter> listed;
    const std::string serial = settings_backup::PrintableText(s.serial);
    const std::string at = s.by_port ? Filled(N_(" at USB port %s"), {settings_backup::PrintableText(s.port)}) : "";
    switch (jobs::PickAdapter(s.by_serial, s.serial, s.by_port, s.port, target, listed)) {
        case jobs::Picked::Any:
            break;
        case jobs::Picked::Target: {
            Choice c;
            c.go = true;
            c.target = target;
            return c;
        }
        case jobs::Picked::Several: {
            Choice c = Stop(exit_status::kFailed, "failed",
                            Filled(N_("%s adapters are connected: pick one with --serial SERIAL or --port LOCATION %s"),
                                   {std::to_string(listed.size()), Tr(kListHint)}));
            c.several = true;
            return c;
        }
        case jobs::Picked::NotThere:
            return Stop(exit_status::kNotFound, "not found",
                        s.by_serial ? Filled(N_("no Ramsel-Q adapter with serial %s found%s %s"), {serial, at, Tr(kListHint)})
                                    : Filled(N_("no Ramsel-Q adapter found%s %s"), {at, Tr(kListHint)}));
        case jobs::Picked::Busy:
            return Stop(exit_status::kBusy, "busy",
                        Filled(N_("Another Ramsel-Q tool is using an adapter that may be the one with serial %s: try "
                                  "again when it has finished."),
                               {serial}));
        case jobs::Picked::SameSerial: {
            int same = 0;
            for (const jobs::ListedAdapter& l : listed) same += l.read && l.serial == s.serial;
            return Stop(exit_status::kFailed, "failed",
                        Filled(N_("%s adapters carry serial %s: pick one with --port LOCATION %s"),
                               {std::to_string(same), serial, Tr(kListHint)}));
        }
    }
    Choice c;
    c.go = true;
    return c;
}

std::string ListLine(const jobs::ListedAdapter& l) {
    const std::string serial = l.read ? settings_backup::PrintableText(l.serial) : "?";
    const std::string release = l.read ? sa_release_text(l.release) : "?";
    const std::string boot = l.boot_ver ? jobs::BootText(l.boot_ver) : "?";
    const std::string location = l.location.empty() ? "?" : l.location;
    std::string note = l.problem;
    if (l.read && !l.record_sound) note = Tr(N_("system record damaged: defaults shown"));
    if (l.read && l.unfinished) note = Tr(N_("the last update did not finish"));
    char line[256];
    std::snprintf(line, sizeof line, "%-16s  %-6s  %-5s  %-8s", serial.c_str(), release.c_str(), boot.c_str(),
                  location.c_str());
    std::string text = line;
    if (!note.empty()) text += "  " + note;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace adapter_choice
