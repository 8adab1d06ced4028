#include "app/window/wrapped_text.h"

#include <algorithm>

namespace {

// The pieces between the separators, empty ones included ("" gives one).
std::vector<wxString> Split(const wxString& s, wxUniChar separator) {
    std::vector<wxString> pieces(1);
    for (wxUniChar c : s) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// Every line is wrapped this much narrower than the line's width: the toolkit
// measures a line again when it draws it, and a line it found a pixel too
// wide it would wrap once more, pushing the last line out of sight.
constexpr int kSlack = 2;

}  // namespace

std::vector<wxString> WrapText(const wxString& text, int width, const std::function<int(const wxString&)>& measure) {
    std::vector<wxString> lines;
    for (const wxString& paragraph : Split(text, '\n')) {
        if (width <= 0) {
            lines.push_back(paragraph);
            continue;
        }
        wxString line;
        bool started = false;  // line holds text of this paragraph (spaces too)
        for (wxString word : Split(paragraph, ' ')) {
            const wxString candidate = started ? line + wxT(" ") + word : word;
            if (measure(candidate) <= width) {
                line = candidate;
                started = true;
                continue;
            }
            if (started && !line.empty()) lines.push_back(line);
            // A word wider than a whole line is broken where it must be.
            while (word.length() > 1 && measure(word) > width) {
                size_t fits = 1;
                while (fits + 1 < word.length() && measure(word.Left(fits + 1)) <= width) ++fits;
                lines.push_back(word.Left(fits));
                word = word.Mid(fits);
            }
            line = word;
            started = !word.empty();
        }
        lines.push_back(line);
    }
    return lines;
}

WrappedText::WrappedText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size, long style)
    : ui_check::StaticText(parent, id, label, pos, size, style),
      m_label(label),
      m_least(std::max(size.x, 0), std::max(size.y, 0)) {
    m_lines = WrapText(wxControl::RemoveMnemonics(m_label), 0, {});
}

void WrappedText::SetLabel(const wxString& label) {
    m_label = label;
    ShowLines(true);
}

void WrappedText::FitToWidth(int width) {
    m_wrapWidth = std::max(width - kSlack, 1);
    ShowLines();
    // The toolkit's best size is all the lines on GTK, but on Windows it
    // measures the label, which here is the text unwrapped: one line.
    int lines_height = 0;
    for (const wxString& line : m_lines) lines_height += GetTextExtent(line.empty() ? wxString(wxT("X")) : line).y;
    const int height = std::max({GetBestSize().y, lines_height, m_least.y});
    SetMinSize(wxSize(std::max(width, m_least.x), height));
}

void WrappedText::Unfit() {
    m_wrapWidth = 0;
    ShowLines();
    SetMinSize(m_least);
}

void WrappedText::ShowLines(bool label_set) {
    std::vector<wxString> lines = WrapText(wxControl::RemoveMnemonics(m_label), m_wrapWidth,
                                           [this](const wxString& s) { return GetTextExtent(s).x; });
    wxString shown;
    for (size_t i = 0; i < lines.size(); ++i) shown += (i ? wxT("\n") : wxT("")) + lines[i];
    m_lines = std::move(lines);
    // The toolkit's own label gets the lines. A new width that leaves them
    // as they were does not set them again (the control would size itself
    // to them once more); a label set always goes through (and through the
    // thread check of the test builds).
    if (label_set || ui_check::StaticText::GetLabel() != EscapeMnemonics(shown))
        ui_check::StaticText::SetLabel(EscapeMnemonics(shown));
}
