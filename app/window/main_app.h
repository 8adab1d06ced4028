// The application: one modal dialog, then the end.
#pragma once

#include <wx/app.h>

class MainApp : public wxApp {
public:
    bool OnInit() override;

    // True once the dialog has been shown and closed. OnInit returns false to
    // end without a main loop, which wxEntry reports as -1 whether or not the
    // toolkit could start, so the exit status is decided by this.
    static bool DialogClosed() { return s_dialogClosed; }
    // True when the tool was already running for this user on this display,
    // and this start ended after saying so (a success: exit status 0).
    static bool AlreadyRunning() { return s_alreadyRunning; }

private:
    static inline bool s_dialogClosed = false;
    static inline bool s_alreadyRunning = false;
};

wxDECLARE_APP(MainApp);
