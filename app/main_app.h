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

private:
    static inline bool s_dialogClosed = false;
};

wxDECLARE_APP(MainApp);
