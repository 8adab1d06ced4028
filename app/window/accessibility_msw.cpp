#include "app/window/accessibility.h"

#include <windows.h>
// The annotation service's ids are defined here, not taken from a library.
#include <initguid.h>
#include <oleacc.h>
#include <wx/window.h>

namespace accessibility {

namespace {

// Windows' annotation service sets properties of a window's own accessible
// object, which the toolkit builds without accessibility support of its own.
template <class Set>
void Annotate(wxWindow& w, Set set) {
    HWND hwnd = static_cast<HWND>(w.GetHandle());
    if (!hwnd) return;
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&services))) ||
        !services)
        return;
    set(*services, hwnd);
    services->Release();
}

}  // namespace

void SetName(wxWindow& w, const wxString& name) {
    Annotate(w, [&name](IAccPropServices& s, HWND hwnd) {
        s.SetHwndPropStr(hwnd, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME, name.wc_str());
    });
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, static_cast<HWND>(w.GetHandle()), OBJID_CLIENT, CHILDID_SELF);
}

void MarkLive(wxWindow& w) {
    Annotate(w, [](IAccPropServices& s, HWND hwnd) {
        VARIANT role;
        VariantInit(&role);
        role.vt = VT_I4;
        role.lVal = ROLE_SYSTEM_STATUSBAR;
        s.SetHwndProp(hwnd, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_ROLE, role);
    });
}

void Announce(wxWindow& w, const wxString& text) {
    // A static text's accessible name is its text: readers hear the change
    // as the name's, and as a live region's where they know them.
    if (wxString(text).Trim().empty()) return;
    HWND hwnd = static_cast<HWND>(w.GetHandle());
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
    constexpr DWORD kLiveRegionChanged = 0x8019;  // EVENT_OBJECT_LIVEREGIONCHANGED
    NotifyWinEvent(kLiveRegionChanged, hwnd, OBJID_CLIENT, CHILDID_SELF);
}

// A static text names the control after it only when that control has no
// text of its own; the gauge, which has none, gets its name above.
void LabelsNothing(wxWindow&) {}

// A hidden window is invisible to accessible clients and out of the tab
// order already.
void Hide(wxWindow&) {}

}  // namespace accessibility
