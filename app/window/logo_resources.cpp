// The window icon, compiled into the program: the PNG and a small resource
// description naming it "Torva_128x128", both served from memory so that no
// file is needed at run time.
#include <atomic>

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xmlres.h>

#include "app/window/main_dialog_base.h"

namespace {

const unsigned char logo_png[] = {
#include "logo_png.inc"
};

// Paths inside the resource are relative to the resource's own location
// ("XRC_resource/"), so the bitmap names its file without that prefix.
const char logo_xrc[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\">\n"
    "  <object class=\"wxBitmap\" name=\"Torva_128x128\">logo_resources.cpp$torva_128x128.png</object>\n"
    "</resource>\n";

std::atomic<int> registrations{0};

}  // namespace

int LogoResourceRegistrations() {
    return registrations.load();
}

void wxC9ED9InitBitmapResources() {
    ++registrations;

    // Only a memory handler can open the probe file; add one if the file
    // system has none yet.
    wxMemoryFSHandler::AddFile(wxT("XRC_resource/dummy_file"), wxT("dummy one"));
    wxFileSystem fsys;
    wxFSFile* probe = fsys.OpenFile(wxT("memory:XRC_resource/dummy_file"));
    wxMemoryFSHandler::RemoveFile(wxT("XRC_resource/dummy_file"));
    if (probe) {
        delete probe;
    } else {
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    }

    wxMemoryFSHandler::AddFileWithMimeType(wxT("XRC_resource/logo_resources.cpp$torva_128x128.png"),
                                           logo_png, sizeof logo_png, wxT("image/png"));
    wxMemoryFSHandler::AddFileWithMimeType(wxT("XRC_resource/logo_resources.cpp$logo.xrc"),
                                           logo_xrc, sizeof logo_xrc - 1, wxT("text/xml"));
    wxXmlResource::Get()->Load(wxT("memory:XRC_resource/logo_resources.cpp$logo.xrc"));
}
