/*
 * Both functions work on one function-local sink, built on first use, so a call made during static
 * initialisation already finds it.
 */
#include "app/window/debug_output.h"

#include <utility>

#include <wx/msgout.h>

namespace {

DebugOutputSink& sink() {
    static DebugOutputSink current;
    return current;
}

}  // namespace

void DebugOutput(const wxString& text) {
    if (sink()) {
        sink()(text);
        return;
    }
    wxMessageOutputDebug().Output(text);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink next) {
    return std::exchange(sink(), std::move(next));
}
