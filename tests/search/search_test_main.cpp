// GoogleTest main for the search tests: they need both an emulated adapter,
// whose hidraw node exists only under libumockdev-preload, and the toolkit
// with a display (Xvfb), so this main starts the binary again under the
// preload and then starts the toolkit once for the whole process.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "emulator/preload.h"

// umockdev's thread and GLib synchronise through code that ThreadSanitizer
// does not see (GLib's futex-based locks, uninstrumented atomics); without
// these every attach and detach of the emulated adapter reads as a race.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libumockdev.so.0\n"
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n";
}

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        return true;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of argv; the restart needs them all.
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);

    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs at build time, without a display or an adapter.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!emu::ensure_umockdev_preload(original.data())) return 1;

    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        const char* display = getenv("DISPLAY");
        fprintf(stderr, "cannot start the toolkit on display \"%s\"\n", display ? display : "");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    if (!wxTheApp->CallOnInit()) return 1;
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
