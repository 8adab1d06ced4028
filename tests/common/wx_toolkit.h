// Starts the toolkit once for a whole test binary (dialogs need a running
// wxApp and a display), runs the tests, and turns toolkit assertions into
// test failures. For GoogleTest mains only.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

namespace wx_toolkit {

class TestApp : public wxApp {
public:
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        return true;
    }
};

inline void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

// Call after testing::InitGoogleTest; returns the tests' exit code.
inline int RunAllTests(int argc, char** argv) {
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "cannot start the toolkit on display \"%s\"\n", display ? display : "");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    if (!wxTheApp->CallOnInit()) return 1;
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}

}  // namespace wx_toolkit
