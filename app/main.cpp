// Entry point: the command line (the terminal's commands), the display, the support
// log, then the toolkit and its one dialog.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/log.h>

#include "app/files/support_log.h"
#include "app/language/language.h"
#include "app/terminal/command_line.h"
#include "app/terminal/console.h"
#include "app/window/display.h"
#include "app/window/main_app.h"

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    console::PrepareOutput();
    // No assertion pop-ups, no debug or trace lines; the catalogs are looked
    // for before the toolkit has started.
    wxDisableAsserts();
    // Both faces speak the user's language from their first word on.
    language::Use();
    // Before the toolkit, which takes arguments of its own and needs a display.
    std::vector<std::string> args = console::Arguments(argc, argv);
    std::vector<char*> utf8_argv;
    for (std::string& a : args) utf8_argv.push_back(a.data());
    utf8_argv.push_back(nullptr);
    if (const std::optional<int> status =
            command_line::Handle(static_cast<int>(args.size()), utf8_argv.data(), stdin, stdout, stderr))
        return *status;
    // One line that points to the terminal's commands, not the toolkit's error.
    if (!display::Available()) {
        command_line::SayNoDisplay(stderr);
        return command_line::kNoDisplay;
    }
    // Before any worker can report; without it the tool runs as it would anyway.
    support_log::Open(support_log::Directory(), stderr);

    wxLog::SetLogLevel(wxLOG_Info);
    wxEntry(argc, argv);
    return MainApp::DialogClosed() || MainApp::AlreadyRunning() ? 0 : 1;
}
