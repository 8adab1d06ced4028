// The dialog's widgets, checked in test builds: every change that reaches one
// must run on the interface thread. GTK is not built with ThreadSanitizer, so
// a job that bypassed the Reporter and changed a widget from the worker would
// otherwise go unseen until it corrupted GTK's state on a user's machine.
//
// With RAMSELQ_CHECK_UI_THREAD defined (the builds with tests, sanitizer
// builds included) the aliases below are widgets that check; without it they
// are the plain widgets, and the shipped program carries no check.
#pragma once

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

namespace ui_check {

// Called with what was changed when a widget is changed off the interface
// thread. The default prints one line to stderr and aborts.
using OffThreadHandler = void (*)(const char* what);
// Replaces the handler (nullptr: back to the default); returns the old one.
OffThreadHandler SetOffThreadHandler(OffThreadHandler handler);
// Calls the handler when this is not the interface thread.
void OnUiThread(const char* what);

#ifdef RAMSELQ_CHECK_UI_THREAD

template <class Widget>
class Checked : public Widget {
public:
    using Widget::Widget;
    void SetLabel(const wxString& label) override {
        OnUiThread("SetLabel");
        Widget::SetLabel(label);
    }
    bool Enable(bool enable = true) override {
        OnUiThread("Enable");
        return Widget::Enable(enable);
    }
    bool Show(bool show = true) override {
        OnUiThread("Show");
        return Widget::Show(show);
    }
};

class CheckedGauge : public Checked<wxGauge> {
public:
    using Checked<wxGauge>::Checked;
    void SetRange(int range) override {
        OnUiThread("SetRange");
        Checked<wxGauge>::SetRange(range);
    }
    void SetValue(int value) override {
        OnUiThread("SetValue");
        Checked<wxGauge>::SetValue(value);
    }
};

using StaticText = Checked<wxStaticText>;
using Button = Checked<wxButton>;
using Gauge = CheckedGauge;

#else

using StaticText = wxStaticText;
using Button = wxButton;
using Gauge = wxGauge;

#endif

}  // namespace ui_check
