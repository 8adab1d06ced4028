#include "app/window/main_app.h"

#include <cstdio>

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "app/window/main_dialog.h"

namespace {

const char* const kAlreadyRunning =
    wxTRANSLATE("Ramsel-Q Firmware Update is already running on this display: use its window.");

// One name per user and display: two windows on one display could write the
// same adapter, whereas another user or another display is someone else.
wxString InstanceName() {
    wxString display;
    if (!wxGetEnv("WAYLAND_DISPLAY", &display)) wxGetEnv("DISPLAY", &display);
    wxString name = "ramsel-q-update-" + wxGetUserId() + "-" + display;
    // The name becomes a file name.
    for (auto it = name.begin(); it != name.end(); ++it)
        if (!wxIsalnum(*it) && *it != '-' && *it != '.') *it = '_';
    return name;
}

// The lock lives with the session where there is a runtime directory.
wxString InstanceLockDir() {
    wxString dir;
    return wxGetEnv("XDG_RUNTIME_DIR", &dir) && !dir.empty() ? dir : wxString();
}

}  // namespace

bool MainApp::OnInit() {
    // Held until the dialog has been closed. A checker that cannot be made
    // (no writable place for its lock) lets the tool run as before.
    wxSingleInstanceChecker checker;
    if (checker.Create(InstanceName(), InstanceLockDir()) && checker.IsAnotherRunning()) {
        // Raising the running window would need a channel into that process
        // and a window manager that lets another program raise it; saying so
        // works on every display.
        const wxString text = wxGetTranslation(kAlreadyRunning);
        std::fprintf(stderr, "ramsel-q-update: %s\n", text.utf8_string().c_str());
        std::fflush(stderr);
        s_alreadyRunning = true;
        wxMessageBox(text, _("Firmware Update"), wxOK | wxICON_INFORMATION);
        return false;
    }

    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);

    {
        MainDialog dialog(nullptr);
        dialog.ShowModal();
    }
    s_dialogClosed = true;
    // Nothing runs after the dialog: returning false ends the application
    // without a main loop.
    return false;
}
