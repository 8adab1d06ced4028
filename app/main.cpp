// Entry point. The program takes no command line of its own.
#include <wx/app.h>
#include <wx/log.h>

#include "app/main_app.h"

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    // Before the toolkit starts: no assertion pop-ups, no debug or trace lines.
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    wxEntry(argc, argv);
    return MainApp::DialogClosed() ? 0 : 1;
}
