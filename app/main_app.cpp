#include "app/main_app.h"

#include <wx/image.h>

#include "app/main_dialog.h"

bool MainApp::OnInit() {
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
