// A test hook: how the window's wrapped lines are laid out, for the tests
// that drive the shipped program, which cannot look inside it otherwise.
// In builds with the test hooks, and with RAMSELQ_TEST_LAYOUT_REPORT naming a
// file, every fit of the lines appends one JSON line to that file: the
// window's size and position, the gauge's place, and per line its text, its place and size in
// the window, its best size and the lines it shows with their widths. Builds
// without the hooks write nothing.
#pragma once

#include <utility>
#include <vector>

#include <wx/toplevel.h>

class WrappedText;

namespace layout_report {

void Write(const wxTopLevelWindow& window, const wxWindow* gauge,
           const std::vector<std::pair<const char*, WrappedText*>>& lines);

}  // namespace layout_report
