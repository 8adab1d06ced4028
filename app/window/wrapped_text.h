// A line of the dialog that wraps: it shows its label broken into lines no
// wider than the width the dialog gives it, so a long status or hint takes
// more lines instead of a wider window.
//
// The label stays the text as set (GetLabel returns it, not the lines shown),
// so whoever reads the line reads what the job said.
#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

#include "app/window/checked_widgets.h"

// Breaks text into lines of at most width pixels as measure gives them: at
// spaces (a space at a break is dropped), at every newline, and inside a word
// that is wider than a whole line, so no part of the text is left out. Width
// 0 or less: the text's own lines, unbroken.
std::vector<wxString> WrapText(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

class WrappedText : public ui_check::StaticText {
public:
    // size is also the least size the line keeps, whatever its text (the
    // status line is 300 x 100); a default component means none.
    WrappedText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                long style);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_label; }

    // Wraps at width pixels from now on and takes that width and the height
    // its lines need (never less than its least size) as its minimum size.
    void FitToWidth(int width);
    // Back to the least size, wrapped at no width, so that the text asks
    // nothing of the column's width.
    void Unfit();
    const wxSize& LeastSize() const { return m_least; }
    // The lines shown, as they read (no mnemonic markup).
    const std::vector<wxString>& ShownLines() const { return m_lines; }

private:
    void ShowLines(bool label_set = false);

    wxString m_label;
    wxSize m_least;
    int m_wrapWidth = 0;
    std::vector<wxString> m_lines;
};
