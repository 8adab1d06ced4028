// A statically linked wxWidgets dialog: title, static text, button, gauge.
// It also round-trips a PNG and a JPEG, loads an XRC bitmap from the memory
// file system, takes the single instance lock and moves the gauge from a
// worker thread, and says in its text what worked.
//   wx_smoke --shot   shows the dialog, prints "shown", closes after a moment;
//                     exit status 0 when every check passed.
#include <wx/wx.h>

#include <wx/fs_mem.h>
#include <wx/mstream.h>
#include <wx/snglinst.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>

namespace {

bool round_trip(wxBitmapType type, const char* mime) {
    wxImage image(32, 16);
    image.SetRGB(wxRect(0, 0, 32, 16), 0x20, 0x80, 0xc0);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type)) return false;
    wxMemoryInputStream in(out);
    wxImage back;
    return back.LoadFile(in, mime) && back.GetWidth() == 32 && back.GetHeight() == 16;
}

bool xrc_bitmap() {
    wxImage image(8, 8);
    wxMemoryOutputStream png;
    if (!image.SaveFile(png, wxBITMAP_TYPE_PNG)) return false;
    wxMemoryFSHandler::AddFileWithMimeType("smoke/logo.png", png.GetOutputStreamBuffer()->GetBufferStart(),
                                           png.GetSize(), "image/png");
    const char xrc[] =
        "<?xml version=\"1.0\"?><resource version=\"2.5.3.0\" xmlns=\"http://www.wxwidgets.org/wxxrc\">"
        "<object class=\"wxBitmap\" name=\"logo\">memory:smoke/logo.png</object></resource>";
    wxMemoryFSHandler::AddFile("smoke/smoke.xrc", xrc, sizeof xrc - 1);
    return wxXmlResource::Get()->Load("memory:smoke/smoke.xrc") &&
           wxXmlResource::Get()->LoadBitmap("logo").GetWidth() == 8;
}

class SmokeDialog : public wxDialog {
public:
    SmokeDialog(const wxString& report, bool shot)
        : wxDialog(nullptr, wxID_ANY, "Windows smoke test"), m_timer(this) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, report), 0, wxALL, 10);
        m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(300, -1));
        sizer->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
        sizer->Add(new wxButton(this, wxID_OK, "Close"), 0, wxALL | wxALIGN_RIGHT, 10);
        SetSizerAndFit(sizer);
        Bind(wxEVT_THREAD, [this](wxThreadEvent& e) { m_gauge->SetValue(e.GetInt()); });
        if (shot) {
            Bind(wxEVT_TIMER, [this](wxTimerEvent&) { EndModal(wxID_OK); });
            m_timer.StartOnce(4000);
        }
    }

    wxGauge* m_gauge;

private:
    wxTimer m_timer;
};

class Worker : public wxThread {
public:
    explicit Worker(wxEvtHandler* to) : wxThread(wxTHREAD_JOINABLE), m_to(to) {}

private:
    ExitCode Entry() override {
        auto* e = new wxThreadEvent();
        e->SetInt(60);
        wxQueueEvent(m_to, e);
        return nullptr;
    }
    wxEvtHandler* m_to;
};

class SmokeApp : public wxApp {
public:
    // wxApp's own would parse the command line and refuse --shot.
    bool OnInit() override { return true; }

    // The checks and the dialog run in OnRun, whose result is the exit status.
    int OnRun() override {
        const bool shot = argc > 1 && argv[1] == "--shot";
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxJPEGHandler);
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);

        wxSingleInstanceChecker checker;
        const bool png = round_trip(wxBITMAP_TYPE_PNG, "image/png");
        const bool jpeg = round_trip(wxBITMAP_TYPE_JPEG, "image/jpeg");
        const bool xrc = xrc_bitmap();
        const bool single = checker.Create("ramselq-windows-smoke") && !checker.IsAnotherRunning();
        const bool ok = png && jpeg && xrc && single;
        const wxString report = wxString::Format("wxWidgets %s on %s\nPNG %s, JPEG %s, XRC %s, single instance %s",
                                                 wxVERSION_NUM_DOT_STRING, wxGetOsDescription(), png ? "ok" : "FAILED",
                                                 jpeg ? "ok" : "FAILED", xrc ? "ok" : "FAILED",
                                                 single ? "ok" : "FAILED");

        SmokeDialog dialog(report, shot);
        Worker worker(&dialog);
        worker.Run();
        dialog.Show();
        dialog.Update();
        worker.Wait();
        CallAfter([] {
            std::puts("shown");
            std::fflush(stdout);
        });
        dialog.ShowModal();
        return ok ? 0 : 1;
    }
};

}  // namespace

wxIMPLEMENT_APP(SmokeApp);
