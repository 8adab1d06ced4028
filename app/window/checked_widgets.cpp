/*
 * Hands the caller's text to a swappable process-wide handler, by default one that aborts,
 * whenever a check runs off the main thread.
 */
#include "app/window/checked_widgets.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <wx/thread.h>

namespace ui_check {

namespace {

void AbortOffThread(const char* what) {
    std::fprintf(stderr, "ramsel-q-update: a widget was changed (%s) off the interface thread\n", what);
    std::abort();
}

std::atomic<OffThreadHandler> g_handler{AbortOffThread};

}  // namespace

OffThreadHandler SetOffThreadHandler(OffThreadHandler handler) {
    // Null puts the aborting default back, so OnUiThread can call g_handler untested.
    return g_handler.exchange(handler ? handler : AbortOffThread);
}

void OnUiThread(const char* what) {
    if (!wxThread::IsMain()) g_handler.load()(what);
}

}  // namespace ui_check
