// What screen readers are told about the window's controls beyond what the
// toolkit tells them: a name other than the text shown, the lines whose
// changes are read out as they happen, a line that labels no control, and
// controls that are never shown. The systems' means differ: ATK on GTK
// (accessibility_gtk.cpp), the native window's accessible object on Windows
// (accessibility_msw.cpp).
#pragma once

#include <wx/string.h>

class wxWindow;

namespace accessibility {

// The name a screen reader reads for w, in place of its text.
void SetName(wxWindow& w, const wxString& name);
// w's changes are read out as they happen (a status line): call Announce
// after each.
void MarkLive(wxWindow& w);
void Announce(wxWindow& w, const wxString& text);
// The text w shows names no other control. Again after each change of it.
void LabelsNothing(wxWindow& w);
// w and what it holds are out of what screen readers see (w stays hidden).
void Hide(wxWindow& w);

}  // namespace accessibility
