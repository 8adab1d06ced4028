// Takes a picture of the dialog after a successful search against the
// emulated adapter: Model, Version and Serial filled, Update FW enabled.
// Not a test; run it on a display (Xvfb) and pass the output file:
//   xvfb-run -a -s "-screen 0 800x600x24" tests/search_screenshot out.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "emulator/preload.h"
#include "search_fixture.h"

namespace {

class ShotApp : public wxApp {
public:
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    if (!emu::prepare_emulator_host(argv)) return 1;
    const std::string out = argv[1];

    wxApp::SetInstance(new ShotApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;

    int rc = 1;
    {
        emu::EmulatedAdapter adapter;
        adapter.model().set_boot_ver(0x0205);
        adapter.model().set_eeprom(emu::kSysCfgAddr,
            records::BytesOf(records::SysCfg({.release = SA_TOOL_RELEASE_VER, .serial = "RQ2026000123"})));

        DebugCapture debug;
        DialogProbe dlg;
        dlg.CentreOnScreen();
        dlg.CallAfter([&] { search_test::PressSearch(dlg.m_btnSearch); });

        // Once the search has ended and the dialog has been painted with its
        // result, grab the dialog's part of the screen.
        wxTimer poll;
        int settled = 0;
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (search_test::Count(debug.lines, search_test::kExitedLine) == 0 || search_test::WorkerAttached(dlg))
                return;
            if (++settled < 5) return;
            poll.Stop();
            dlg.Update();
            const wxRect r = dlg.GetScreenRect();
            const std::string cmd = "import -window root -crop " + std::to_string(r.width) + "x" +
                                    std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                    std::to_string(r.y) + " +repage '" + out + "'";
            rc = std::system(cmd.c_str()) == 0 && dlg.m_btnUpdate->IsEnabled() ? 0 : 1;
            std::printf("status \"%s\", %s, %s, %s, Update FW %s\n", dlg.m_staticTextStatus->GetLabel().utf8_str().data(),
                        dlg.m_staticTextModel->GetLabel().utf8_str().data(),
                        dlg.m_staticTextVersion->GetLabel().utf8_str().data(),
                        dlg.m_staticTextSerial->GetLabel().utf8_str().data(),
                        dlg.m_btnUpdate->IsEnabled() ? "enabled" : "disabled");
            dlg.EndModal(wxID_OK);
        });
        poll.Start(100);
        dlg.ShowModal();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
