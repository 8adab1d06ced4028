/*
 * Builds the window that MainDialog derives from: its icon, widget tree, sizers and button
 * handlers, all in one constructor. The upper row holds the information column (identity lines,
 * status, hint, gauge) beside the command column (buttons and check boxes), and two notebooks of
 * expert settings sit below it. MainDialog then adjusts the result, reaching some sizers by their
 * position, so the order in which items are added here is part of the contract between the two
 * classes. Clicks come back through handlers that the derived class overrides. The destructor
 * takes those bindings off again.
 */
#include "app/window/main_dialog_base.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "app/window/checked_widgets.h"
#include "app/window/wrapped_text.h"

namespace {

// The icon's resources go into process-wide registries, so every dialog after
// the first finds them there.
bool bBitmapLoaded = false;

}  // namespace

// Works in a fixed order: icon, widgets and sizers, least size, fit, centring, and event bindings
// last. Children are created with new and belong to their parent window, and sizers to the window
// or sizer they are put in, so nothing here is deleted by hand.
MainDialogBaseClass::MainDialogBaseClass(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    // The bitmap handler and the resources must both be in place before LoadBitmap below can find
    // the icon by name. The flag keeps a second dialog from registering them again. It has no
    // lock, which is enough while dialogs are created on the interface thread.
    if (!bBitmapLoaded) {
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
        wxC9ED9InitBitmapResources();
        bBitmapLoaded = true;
    }

    wxIcon app_icon;
    app_icon.CopyFromBitmap(wxXmlResource::Get()->LoadBitmap(wxT("Torva_128x128")));
    wxIconBundle app_icons;
    app_icons.AddIcon(app_icon);
    SetIcons(app_icons);

    wxBoxSizer* topSizer = new wxBoxSizer(wxVERTICAL);
    // The window owns this sizer from here on. MainDialog gets back to it with GetSizer(), both to
    // change its items and to ask for the height the content needs.
    SetSizer(topSizer);

    wxBoxSizer* rowSizer = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(rowSizer, 1, wxALL | wxEXPAND, 5);

    wxBoxSizer* infoSizer = new wxBoxSizer(wxVERTICAL);
    rowSizer->Add(infoSizer, 1, wxALL | wxEXPAND, 5);

    wxBoxSizer* identitySizer = new wxBoxSizer(wxVERTICAL);
    // Has to stay the first item of infoSizer: MainDialog takes item 0 and sets its proportion to
    // 0, so that extra height goes below the lines and the gauge instead of between them.
    infoSizer->Add(identitySizer, 1, wxALL | wxEXPAND, 5);

    // MainDialog derives the screen reader's name from what follows the first colon. Nothing
    // follows it in "Model :", so the name starts out as just "Model".
    m_staticTextModel = new ui_check::StaticText(this, wxID_ANY, _("Model :"), wxDefaultPosition, wxDefaultSize, 0);
    identitySizer->Add(m_staticTextModel, 0, wxALL, 5);

    m_staticTextVersion = new ui_check::StaticText(this, wxID_ANY, _("Version:"), wxDefaultPosition, wxDefaultSize, 0);
    identitySizer->Add(m_staticTextVersion, 0, wxALL, 5);

    m_staticTextSerial = new ui_check::StaticText(this, wxID_ANY, _("Serial:"), wxDefaultPosition, wxDefaultSize, 0);
    identitySizer->Add(m_staticTextSerial, 0, wxALL, 5);

    // Must be a WrappedText, like the hint line below: MainDialog::FitTexts casts both lines to
    // that type and passes over a line that is something else, which would then not be wrapped.
    m_staticTextStatus = new WrappedText(this, wxID_ANY, _("No Device found"), wxDefaultPosition, FromDIP(wxSize(300, 100)), 0);
    infoSizer->Add(m_staticTextStatus, 0, wxALL, 5);

    m_staticTextHint = new WrappedText(this, wxID_ANY, wxT(""), wxDefaultPosition, wxDefaultSize, 0);
    // FitTexts takes the left and right borders off the column's width before wrapping. With a
    // border of 5, a column 320 wide leaves 310 for the text.
    infoSizer->Add(m_staticTextHint, 0, wxALL, 5);

    // The range of 10 only holds until a job announces its number of steps, which
    // MainDialog::StepsPlanned sets as the new range.
    m_gaugeProgress = new ui_check::Gauge(this, wxID_ANY, 10, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_gaugeProgress->SetValue(0);
    infoSizer->Add(m_gaugeProgress, 0, wxALL, 5);
    // This width is also the least width at which the status and hint lines wrap. At 96 DPI, a
    // column 260 wide would leave 250 for the text, and FitTexts uses 300 instead. The -1 leaves
    // the height to the gauge itself.
    m_gaugeProgress->SetMinSize(FromDIP(wxSize(300, -1)));

    wxBoxSizer* commandSizer = new wxBoxSizer(wxVERTICAL);
    rowSizer->Add(commandSizer, 1, wxALL | wxEXPAND, 5);

    // Tab follows the order of creation, so Search comes before Update FW.
    m_btnSearch = new ui_check::Button(this, wxID_ANY, _("Search"), wxDefaultPosition, wxDefaultSize, 0);
    commandSizer->Add(m_btnSearch, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT, 5);

    m_btnUpdate = new ui_check::Button(this, wxID_ANY, _("Update FW"), wxDefaultPosition, wxDefaultSize, 0);
    // Stays disabled until a job offers the update through MainDialog::OfferUpdate.
    m_btnUpdate->Enable(false);
    commandSizer->Add(m_btnUpdate, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT, 5);

    m_checkBoxForceApp = new wxCheckBox(this, wxID_ANY, _("Force App Update"), wxDefaultPosition, wxDefaultSize, 0);
    m_checkBoxForceApp->SetValue(false);
    commandSizer->Add(m_checkBoxForceApp, 0, wxALL, 5);

    m_checkBoxForceBoot = new wxCheckBox(this, wxID_ANY, _("Force Bootloader Update"), wxDefaultPosition, wxDefaultSize, 0);
    m_checkBoxForceBoot->SetValue(false);
    commandSizer->Add(m_checkBoxForceBoot, 0, wxALL, 5);

    m_checkBoxUsbTest = new wxCheckBox(this, wxID_ANY, _("Do USB Test"), wxDefaultPosition, wxDefaultSize, 0);
    m_checkBoxUsbTest->SetValue(false);
    commandSizer->Add(m_checkBoxUsbTest, 0, wxALL, 5);

    wxBoxSizer* settingsSizer = new wxBoxSizer(wxVERTICAL);
    // Has to stay the second item of topSizer: MainDialog finds it as item 1 and sets its
    // proportion to 0, so the hidden notebooks take no share of a taller window.
    topSizer->Add(settingsSizer, 1, wxALL | wxEXPAND, 5);

    m_nbExpert = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    m_nbExpert->SetBackgroundColour(wxColour(wxT("rgb(255,128,128)")));
    m_nbExpert->SetName(wxT("m_nbExpert"));
    settingsSizer->Add(m_nbExpert, 0, wxALL, 5);

    m_panelLensMode = new wxPanel(m_nbExpert, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_nbExpert->AddPage(m_panelLensMode, _("Optic Reducer"), false);

    wxBoxSizer* lensModeSizer = new wxBoxSizer(wxVERTICAL);
    m_panelLensMode->SetSizer(lensModeSizer);

    wxArrayString lensModeItems;
    lensModeItems.Add(_("None"));
    lensModeItems.Add(_("0.7x"));
    m_choiceLensMode = new wxChoice(m_panelLensMode, wxID_ANY, wxDefaultPosition, wxDefaultSize, lensModeItems, 0);
    lensModeSizer->Add(m_choiceLensMode, 0, wxALL, 5);

    m_btnReadLensMode = new wxButton(m_panelLensMode, wxID_ANY, _("Read"), wxDefaultPosition, wxDefaultSize, 0);
    lensModeSizer->Add(m_btnReadLensMode, 0, wxALL, 5);

    m_btnWriteLensMode = new wxButton(m_panelLensMode, wxID_ANY, _("Write"), wxDefaultPosition, wxDefaultSize, 0);
    lensModeSizer->Add(m_btnWriteLensMode, 0, wxALL, 5);

    m_nbAVTV = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    m_nbAVTV->SetBackgroundColour(wxColour(wxT("rgb(255,128,128)")));
    m_nbAVTV->SetName(wxT("m_nbAVTV"));
    settingsSizer->Add(m_nbAVTV, 0, wxALL, 5);

    m_panelAVTV = new wxPanel(m_nbAVTV, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_nbAVTV->AddPage(m_panelAVTV, _("AV Design Value Offset"), false);

    wxBoxSizer* avtvRowSizer = new wxBoxSizer(wxHORIZONTAL);
    m_panelAVTV->SetSizer(avtvRowSizer);

    wxBoxSizer* avtvSizer = new wxBoxSizer(wxVERTICAL);
    avtvRowSizer->Add(avtvSizer, 1, wxALL | wxEXPAND, 5);

    wxArrayString avtvItems;
    // Fifteen entries in steps of one, so the index is the value plus 7: "-7" is at 0, "0" at 7
    // and "7" at 14. An entry without a translation is shown as written here.
    for (const char* item : {"-7", "-6", "-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5", "6", "7"})
        avtvItems.Add(wxGetTranslation(item));
    m_choiceAVTV = new wxChoice(m_panelAVTV, wxID_ANY, wxDefaultPosition, wxDefaultSize, avtvItems, 0);
    avtvSizer->Add(m_choiceAVTV, 0, wxALL, 5);

    m_btnReadAVTV = new wxButton(m_panelAVTV, wxID_ANY, _("Read"), wxDefaultPosition, wxDefaultSize, 0);
    avtvSizer->Add(m_btnReadAVTV, 0, wxALL, 5);

    m_btnWriteAVTV = new wxButton(m_panelAVTV, wxID_ANY, _("Write"), wxDefaultPosition, wxDefaultSize, 0);
    avtvSizer->Add(m_btnWriteAVTV, 0, wxALL, 5);

    m_panelFocusDelta = new wxPanel(m_nbAVTV, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_nbAVTV->AddPage(m_panelFocusDelta, _("Focus Delta Ratio"), false);

    wxBoxSizer* focusDeltaSizer = new wxBoxSizer(wxVERTICAL);
    m_panelFocusDelta->SetSizer(focusDeltaSizer);

    wxArrayString focusDeltaItems;
    // Thirty-one entries in steps of half a percent, so the percentage is half the index: "NONE"
    // is at 0, "0.5%" at 1, "5%" at 10 and "15%" at 30. A value inserted out of step would break
    // that relation.
    for (const char* item : {"NONE", "0.5%", "1%", "1.5%", "2%", "2.5%", "3%", "3.5%", "4%", "4.5%",
                             "5%", "5.5%", "6%", "6.5%", "7%", "7.5%", "8%", "8.5%", "9%", "9.5%",
                             "10%", "10.5%", "11%", "11.5%", "12%", "12.5%", "13%", "13.5%", "14%",
                             "14.5%", "15%"})
        focusDeltaItems.Add(wxGetTranslation(item));
    m_choiceFocusDelta = new wxChoice(m_panelFocusDelta, wxID_ANY, wxDefaultPosition, wxDefaultSize, focusDeltaItems, 0);
    focusDeltaSizer->Add(m_choiceFocusDelta, 0, wxALL, 5);

    m_btnReadFocusDelta = new wxButton(m_panelFocusDelta, wxID_ANY, _("Read"), wxDefaultPosition, wxDefaultSize, 0);
    focusDeltaSizer->Add(m_btnReadFocusDelta, 0, wxALL, 5);

    m_btnWriteFocusDelta = new wxButton(m_panelFocusDelta, wxID_ANY, _("Write"), wxDefaultPosition, wxDefaultSize, 0);
    focusDeltaSizer->Add(m_btnWriteFocusDelta, 0, wxALL, 5);

    SetName(wxT("MainDialogBaseClass"));
    // Sizes in pixels at 96 DPI, scaled to the screen's (on GTK they are
    // scaled already).
    SetSizeHints(FromDIP(wxSize(500, 300)));
    // Measures what the sizers hold at this moment, so widgets have to be added above this line to
    // count. The expert widgets do count, since MainDialog hides them only after this constructor
    // has returned.
    if (GetSizer()) GetSizer()->Fit(this);
    Centre(wxBOTH);

    // OnBtnsearchButtonClicked and OnBtnupdateButtonClicked are virtual, so a pointer to the base
    // method still ends in MainDialog's override when the button is clicked.
    m_btnSearch->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnsearchButtonClicked, this);
    m_btnUpdate->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnupdateButtonClicked, this);
    m_choiceLensMode->Bind(wxEVT_CHOICE, &MainDialogBaseClass::OnChoicelensmodeChoiceSelected, this);
    m_btnReadLensMode->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnreadlensmodeButtonClicked, this);
    m_btnWriteLensMode->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnwritelensmodeButtonClicked, this);
    m_choiceAVTV->Bind(wxEVT_CHOICE, &MainDialogBaseClass::OnChoiceavtvChoiceSelected, this);
    m_btnReadAVTV->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnreadavtvButtonClicked, this);
    m_btnWriteAVTV->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnwriteavtvButtonClicked, this);
    m_choiceFocusDelta->Bind(wxEVT_CHOICE, &MainDialogBaseClass::OnChoicefocusdeltaChoiceSelected, this);
    m_btnReadFocusDelta->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnreadfocusdeltaButtonClicked, this);
    m_btnWriteFocusDelta->Bind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnwritefocusdeltaButtonClicked, this);
}

// Runs after MainDialog's destructor has joined the worker, and before wxWidgets destroys the
// child windows, so the widget pointers are still valid. Unbind finds a binding by event type,
// method and object: a Bind added or changed in the constructor needs the same change here.
MainDialogBaseClass::~MainDialogBaseClass() {
    m_btnSearch->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnsearchButtonClicked, this);
    m_btnUpdate->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnupdateButtonClicked, this);
    m_choiceLensMode->Unbind(wxEVT_CHOICE, &MainDialogBaseClass::OnChoicelensmodeChoiceSelected, this);
    m_btnReadLensMode->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnreadlensmodeButtonClicked, this);
    m_btnWriteLensMode->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnwritelensmodeButtonClicked, this);
    m_choiceAVTV->Unbind(wxEVT_CHOICE, &MainDialogBaseClass::OnChoiceavtvChoiceSelected, this);
    m_btnReadAVTV->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnreadavtvButtonClicked, this);
    m_btnWriteAVTV->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnwriteavtvButtonClicked, this);
    m_choiceFocusDelta->Unbind(wxEVT_CHOICE, &MainDialogBaseClass::OnChoicefocusdeltaChoiceSelected, this);
    m_btnReadFocusDelta->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnreadfocusdeltaButtonClicked, this);
    m_btnWriteFocusDelta->Unbind(wxEVT_BUTTON, &MainDialogBaseClass::OnBtnwritefocusdeltaButtonClicked, this);
}
