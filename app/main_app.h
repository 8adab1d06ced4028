// The application: one modal dialog, then the end.
#pragma once

#include <wx/app.h>

class MainApp : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(MainApp);
