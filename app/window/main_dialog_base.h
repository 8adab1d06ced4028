// The main dialog's generated-style base class: builds every control, lays
// them out, sets the window icon and binds the buttons and choices to virtual
// handlers that only let the event pass on. MainDialog overrides them.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class MainDialogBaseClass : public wxDialog {
public:
    MainDialogBaseClass(wxWindow* parent, wxWindowID id = wxID_ANY,
                        const wxString& title = _("Ramsel-Q firmware update"),
                        const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxSize(500, 300),
                        long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    ~MainDialogBaseClass() override;

protected:
    virtual void OnBtnsearchButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnupdateButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnChoicelensmodeChoiceSelected(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnreadlensmodeButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnwritelensmodeButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnChoiceavtvChoiceSelected(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnreadavtvButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnwriteavtvButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnChoicefocusdeltaChoiceSelected(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnreadfocusdeltaButtonClicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBtnwritefocusdeltaButtonClicked(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_staticTextModel;
    wxStaticText* m_staticTextVersion;
    wxStaticText* m_staticTextSerial;
    wxStaticText* m_staticTextStatus;
    wxStaticText* m_staticTextHint;
    wxGauge* m_gaugeProgress;
    wxButton* m_btnSearch;
    wxButton* m_btnUpdate;
    wxCheckBox* m_checkBoxForceApp;
    wxCheckBox* m_checkBoxForceBoot;
    wxCheckBox* m_checkBoxUsbTest;
    wxNotebook* m_nbExpert;
    wxPanel* m_panelLensMode;
    wxChoice* m_choiceLensMode;
    wxButton* m_btnReadLensMode;
    wxButton* m_btnWriteLensMode;
    wxNotebook* m_nbAVTV;
    wxPanel* m_panelAVTV;
    wxChoice* m_choiceAVTV;
    wxButton* m_btnReadAVTV;
    wxButton* m_btnWriteAVTV;
    wxPanel* m_panelFocusDelta;
    wxChoice* m_choiceFocusDelta;
    wxButton* m_btnReadFocusDelta;
    wxButton* m_btnWriteFocusDelta;
};

// Registers the embedded logo in the in-memory file system and loads its
// resource description into the XML resource registry. Call once per process.
void wxC9ED9InitBitmapResources();
// How many times the logo has been registered in this process (for tests).
int LogoResourceRegistrations();
