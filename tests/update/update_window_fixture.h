// What the window's update tests add: a gauge and a hint line that record
// what they were set to, and Update FW pressed through the dialog.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "search/search_fixture.h"
#include "update_fixture.h"

namespace update_test {

using namespace search_test;

// --- the gauge -----------------------------------------------------------

// Stands in for the dialog's gauge and keeps every range and value set (on
// the interface thread, where the dialog's setters take effect).
class RecordingGauge : public wxGauge {
public:
    explicit RecordingGauge(wxWindow* parent) : wxGauge(parent, wxID_ANY, 100) {}
    void SetRange(int range) override {
        ranges.push_back(range);
        wxGauge::SetRange(range);
    }
    void SetValue(int value) override {
        values.push_back(value);
        wxGauge::SetValue(value);
    }
    void Forget() {
        ranges.clear();
        values.clear();
    }
    std::vector<int> ranges;
    std::vector<int> values;
};

inline RecordingGauge* InstallRecordingGauge(DialogProbe& dlg) {
    auto* gauge = new RecordingGauge(dlg.m_gaugeProgress->GetParent());
    dlg.m_gaugeProgress->Hide();
    dlg.m_gaugeProgress = gauge;
    return gauge;
}

// Stands in for the dialog's hint line and keeps every text set on it.
class RecordingLabel : public wxStaticText {
public:
    explicit RecordingLabel(wxWindow* parent) : wxStaticText(parent, wxID_ANY, wxEmptyString) {}
    void SetLabel(const wxString& label) override {
        texts.push_back(label.utf8_string());
        wxStaticText::SetLabel(label);
    }
    std::vector<std::string> texts;
};

inline RecordingLabel* InstallRecordingHint(DialogProbe& dlg) {
    auto* hint = new RecordingLabel(dlg.m_staticTextHint->GetParent());
    dlg.m_staticTextHint->Hide();
    dlg.m_staticTextHint = hint;
    return hint;
}

// --- pressing Update FW ---------------------------------------------------

// Presses Update FW and runs the interface thread until the worker has ended
// and its completion has been handled; the time taken, or nothing. The
// default limit only catches a hang.
inline std::optional<std::chrono::milliseconds> UpdateAndWait(DialogProbe& dlg, DebugCapture& debug,
                                                              std::chrono::milliseconds limit = 240s) {
    const int before = Count(debug.lines, kExitedLine);
    const auto start = std::chrono::steady_clock::now();
    PressSearch(dlg.m_btnUpdate);  // clicks any button the way the toolkit does
    if (!PumpUntil([&] { return !WorkerAttached(dlg) && Count(debug.lines, kExitedLine) > before; }, limit))
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace update_test
