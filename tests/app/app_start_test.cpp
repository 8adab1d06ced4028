// Start-up and end: OnInit registers the image decoders, runs the one dialog
// modally and ends the application as soon as the dialog is closed.
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "app/window/main_app.h"
#include "app/window/main_dialog.h"
#include "app_test_support.h"

namespace {

// Closes the dialog the moment it would be shown, as if the user closed it.
class ClosingHook : public wxModalDialogHook {
public:
    struct Seen {
        wxString title;
        bool is_main_dialog;
        bool png_decoder;
        bool jpeg_decoder;
    };
    std::vector<Seen> seen;

protected:
    int Enter(wxDialog* dialog) override {
        seen.push_back({dialog->GetTitle(), dynamic_cast<MainDialog*>(dialog) != nullptr,
                        wxImage::FindHandler(wxBITMAP_TYPE_PNG) != nullptr,
                        wxImage::FindHandler(wxBITMAP_TYPE_JPEG) != nullptr});
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST(Startup, RunsTheDialogOnceThenEndsWithoutMainLoop) {
    ClosingHook hook;
    hook.Register();
    const int inits = hid_calls::init_count;
    const int exits = hid_calls::exit_count;

    char name[] = "ramsel-q-update";
    char* argv[] = {name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new MainApp);
    // OnInit returning false makes the entry return at once, with -1.
    const int rc = wxEntry(argc, argv);
    hook.Unregister();

    EXPECT_EQ(rc, -1);
    ASSERT_EQ(hook.seen.size(), 1u);
    EXPECT_TRUE(hook.seen[0].is_main_dialog);
    EXPECT_EQ(hook.seen[0].title, wxT("Torva Ramsel-Q Firmware Update Tools V3.1.19"));
    EXPECT_TRUE(hook.seen[0].png_decoder);
    EXPECT_TRUE(hook.seen[0].jpeg_decoder);
    EXPECT_EQ(hid_calls::init_count, inits + 1);
    EXPECT_EQ(hid_calls::exit_count, exits + 1) << "the dialog was not destroyed before the end";
    EXPECT_EQ(wxTheApp, nullptr);
}

}  // namespace
