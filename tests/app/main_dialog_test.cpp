// The dialog as built: controls, texts, item lists, layout, icon, title,
// minimum size, the skipping base handlers and the interface-state functions.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/xrc/xmlres.h>

#include "app/window/wrapped_text.h"
#include "app_test_support.h"

namespace {

// Texts are compared as UTF-8 std::string, so they can be set against plain literals and a failed
// check prints them readably.
std::string Str(const wxString& s) {
    return s.utf8_string();
}

// The build's release is the test release of firmware/bundle, which says so
// from the start (and only there: the title stays the tool's).
constexpr const char* kStartHint = "Firmware release V1.19 (test release: for the simulated adapter only)";

// GoogleTest builds a new fixture for each TEST_F, so every test gets a freshly constructed dialog
// and no label, size or button state carries over from another. The dialog stays hidden until a
// test calls Show, which the tests that measure the laid-out window do first.
class MainDialogTest : public testing::Test {
protected:
    std::unique_ptr<DialogProbe> dlg = std::make_unique<DialogProbe>();
};

TEST_F(MainDialogTest, TitleIsExact) {
    EXPECT_EQ(Str(dlg->GetTitle()), "Torva Ramsel-Q Firmware Update Tools V3.1.19");
}

TEST_F(MainDialogTest, WindowIdentityAndStyle) {
    EXPECT_EQ(Str(dlg->GetName()), "MainDialogBaseClass");
    // Masking first ignores any further style bits, while the comparison with the whole mask fails
    // if even one of the four wanted bits is missing. Testing the masked value for non-zero would
    // accept a single one of them.
    EXPECT_EQ(dlg->GetWindowStyleFlag() & 0x20001840L, 0x20001840L)
        << "caption, system menu, close box and resize border";
}

TEST_F(MainDialogTest, LabelsAndInitialStates) {
    struct Case {
        wxControl* control;
        const char* label;
        bool enabled;
        bool shown;
    };
    // The shown column is the control's own flag, not whether it can be seen: the Read and Write
    // buttons count as shown although they sit in notebooks that start hidden, and the dialog
    // itself is not on screen here. The three check boxes are the reverse, enabled but hidden
    // themselves.
    const Case cases[] = {
        {dlg->m_staticTextModel, "Model :", true, true},
        {dlg->m_staticTextVersion, "Version:", true, true},
        {dlg->m_staticTextSerial, "Serial:", true, true},
        {dlg->m_staticTextStatus, "No Device found", true, true},
        {dlg->m_staticTextHint, kStartHint, true, true},
        {dlg->m_btnSearch, "Search", true, true},
        {dlg->m_btnUpdate, "Update FW", false, true},
        {dlg->m_checkBoxForceApp, "Force App Update", true, false},
        {dlg->m_checkBoxForceBoot, "Force Bootloader Update", true, false},
        {dlg->m_checkBoxUsbTest, "Do USB Test", true, false},
        {dlg->m_btnReadLensMode, "Read", true, true},
        {dlg->m_btnWriteLensMode, "Write", true, true},
        {dlg->m_btnReadAVTV, "Read", true, true},
        {dlg->m_btnWriteAVTV, "Write", true, true},
        {dlg->m_btnReadFocusDelta, "Read", true, true},
        {dlg->m_btnWriteFocusDelta, "Write", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A null control ends the test here, because the lines below dereference it.
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(Str(c.control->GetLabel()), c.label);
        EXPECT_EQ(c.control->IsEnabled(), c.enabled);
        EXPECT_EQ(c.control->IsShown(), c.shown);
    }
    for (wxCheckBox* box : {dlg->m_checkBoxForceApp, dlg->m_checkBoxForceBoot, dlg->m_checkBoxUsbTest})
        EXPECT_FALSE(box->GetValue());
    EXPECT_EQ(dlg->m_staticTextStatus->GetSize().GetWidth(), 300);
}

TEST_F(MainDialogTest, GaugeStartsEmptyOfTen) {
    EXPECT_EQ(dlg->m_gaugeProgress->GetRange(), 10);
    EXPECT_EQ(dlg->m_gaugeProgress->GetValue(), 0);
    // Both bits have to be present, hence the comparison with the full mask. The range of 10 above
    // means the gauge is full at 10, not at 100.
    EXPECT_EQ(dlg->m_gaugeProgress->GetWindowStyleFlag() & (wxGA_HORIZONTAL | wxGA_SMOOTH),
              wxGA_HORIZONTAL | wxGA_SMOOTH);
    // The -1 leaves the height to the control; only the width is pinned, and it matches the 300
    // pixels expected of the status line.
    EXPECT_EQ(dlg->m_gaugeProgress->GetMinSize(), wxSize(300, -1));
}

TEST_F(MainDialogTest, NotebooksAreHiddenNamedAndColoured) {
    struct Case {
        wxNotebook* notebook;
        const char* name;
        std::vector<std::pair<wxPanel*, const char*>> pages;
    };
    // Pages are listed in tab order. The loop compares them by index, so swapping the two pages of
    // m_nbAVTV fails even though both are still there.
    const Case cases[] = {
        {dlg->m_nbExpert, "m_nbExpert", {{dlg->m_panelLensMode, "Optic Reducer"}}},
        {dlg->m_nbAVTV, "m_nbAVTV",
         {{dlg->m_panelAVTV, "AV Design Value Offset"}, {dlg->m_panelFocusDelta, "Focus Delta Ratio"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.notebook->IsShown());
        EXPECT_EQ(Str(c.notebook->GetName()), c.name);
        EXPECT_EQ(c.notebook->GetBackgroundColour(), wxColour(255, 128, 128));
        // The count has to match before the loop below asks for pages by index.
        ASSERT_EQ(c.notebook->GetPageCount(), c.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(c.notebook->GetPage(i), c.pages[i].first);
            EXPECT_EQ(Str(c.notebook->GetPageText(i)), c.pages[i].second);
            // Without this flag the Tab key would not move between the controls of a page.
            EXPECT_TRUE(c.pages[i].first->HasFlag(wxTAB_TRAVERSAL));
        }
    }
}

TEST_F(MainDialogTest, ChoiceItemListsMirrorTheExpertRecord) {
    // Each step n is half a percent: n = 1 gives 1 / 2 = 0 and the odd branch, so "0.5%"; n = 2
    // gives "1%", n = 3 "1.5%" and n = 30 "15%". With "NONE" in front, the index in the list
    // equals n.
    std::vector<std::string> focus{"NONE"};
    for (int n = 1; n <= 30; ++n)
        focus.push_back(n % 2 ? std::to_string(n / 2) + ".5%" : std::to_string(n / 2) + "%");
    std::vector<std::string> avtv;
    // Fifteen entries, so the index is the value plus 7: -7 is item 0, 0 is item 7 and 7 is item
    // 14.
    for (int v = -7; v <= 7; ++v) avtv.push_back(std::to_string(v));

    struct Case {
        wxChoice* choice;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {dlg->m_choiceLensMode, {"None", "0.7x"}},
        {dlg->m_choiceAVTV, avtv},
        {dlg->m_choiceFocusDelta, focus},
    };
    // These two checks are on the expected list itself, so that a slip in the loop that builds it
    // is told apart from a wrong list in the dialog.
    ASSERT_EQ(focus.size(), 31u);
    EXPECT_EQ(focus.back(), "15%");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.front());
        std::vector<std::string> got;
        for (const wxString& s : c.choice->GetStrings()) got.push_back(Str(s));
        EXPECT_EQ(got, c.items);
        // wxNOT_FOUND means no selection at all, which is different from item 0 being selected;
        // item 0 is a real setting in each of the three lists.
        EXPECT_EQ(c.choice->GetSelection(), wxNOT_FOUND);
    }
}

// Where each control sits in the sizers: a wrong proportion, flag or border
// changes the layout without any other symptom.
TEST_F(MainDialogTest, SizerItemsOfEveryControl) {
    constexpr int kAll = wxALL;
    constexpr int kButtonFlags = wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT;
    struct Case {
        wxWindow* control;
        wxWindow* sizer_owner;
        int proportion;
        int flags;
    };
    const Case cases[] = {
        {dlg->m_staticTextModel, dlg.get(), 0, kAll},
        {dlg->m_staticTextVersion, dlg.get(), 0, kAll},
        {dlg->m_staticTextSerial, dlg.get(), 0, kAll},
        {dlg->m_staticTextStatus, dlg.get(), 0, kAll},
        {dlg->m_staticTextHint, dlg.get(), 0, kAll},
        {dlg->m_gaugeProgress, dlg.get(), 0, kAll | wxEXPAND},
        {dlg->m_btnSearch, dlg.get(), 0, kButtonFlags},
        {dlg->m_btnUpdate, dlg.get(), 0, kButtonFlags},
        {dlg->m_checkBoxForceApp, dlg.get(), 0, kAll},
        {dlg->m_checkBoxForceBoot, dlg.get(), 0, kAll},
        {dlg->m_checkBoxUsbTest, dlg.get(), 0, kAll},
        {dlg->m_nbExpert, dlg.get(), 0, kAll},
        {dlg->m_nbAVTV, dlg.get(), 0, kAll},
        {dlg->m_choiceLensMode, dlg->m_panelLensMode, 0, kAll},
        {dlg->m_btnReadLensMode, dlg->m_panelLensMode, 0, kAll},
        {dlg->m_btnWriteLensMode, dlg->m_panelLensMode, 0, kAll},
        {dlg->m_choiceAVTV, dlg->m_panelAVTV, 0, kAll},
        {dlg->m_btnReadAVTV, dlg->m_panelAVTV, 0, kAll},
        {dlg->m_btnWriteAVTV, dlg->m_panelAVTV, 0, kAll},
        {dlg->m_choiceFocusDelta, dlg->m_panelFocusDelta, 0, kAll},
        {dlg->m_btnReadFocusDelta, dlg->m_panelFocusDelta, 0, kAll},
        {dlg->m_btnWriteFocusDelta, dlg->m_panelFocusDelta, 0, kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.control->GetLabel()) + " / " + Str(c.control->GetClassInfo()->GetClassName()));
        ASSERT_NE(c.sizer_owner->GetSizer(), nullptr);
        wxSizerItem* item = c.sizer_owner->GetSizer()->GetItem(c.control, true);
        ASSERT_NE(item, nullptr) << "control not in its window's sizer tree";
        EXPECT_EQ(item->GetProportion(), c.proportion);
        EXPECT_EQ(item->GetFlag(), c.flags);
        EXPECT_EQ(item->GetBorder(), 5);
    }
}

// Top: vertical, two items (row, settings column), wxALL | wxEXPAND; the
// row holds two columns the same way. The settings stay hidden, so only the
// row takes a taller window's height, and in it the lines keep to the top.
TEST_F(MainDialogTest, TopLevelSizerShape) {
    auto* top = dynamic_cast<wxBoxSizer*>(dlg->GetSizer());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetOrientation(), wxVERTICAL);
    ASSERT_EQ(top->GetItemCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        wxSizerItem* item = top->GetItem(i);
        EXPECT_EQ(item->GetProportion(), i == 0 ? 1 : 0);
        EXPECT_EQ(item->GetFlag(), wxALL | wxEXPAND);
        EXPECT_EQ(item->GetBorder(), 5);
    }
    auto* row = dynamic_cast<wxBoxSizer*>(top->GetItem(size_t{0})->GetSizer());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetOrientation(), wxHORIZONTAL);
    ASSERT_EQ(row->GetItemCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(row->GetItem(i)->GetProportion(), 1);
        EXPECT_EQ(row->GetItem(i)->GetFlag(), wxALL | wxEXPAND);
    }
    EXPECT_EQ(row->GetItem(size_t{1})->GetSizer()->GetItem(size_t{0})->GetWindow(), dlg->m_btnSearch);
    auto* identity = row->GetItem(size_t{0})->GetSizer()->GetItem(size_t{0})->GetSizer();
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->GetItem(size_t{0})->GetWindow(), dlg->m_staticTextModel);
    EXPECT_EQ(row->GetItem(size_t{0})->GetSizer()->GetItem(size_t{0})->GetProportion(), 0);
}

// The hint names each step of the update as the terminal does; the restart
// also says what the user must not do then.
TEST_F(MainDialogTest, TheHintNamesTheUpdatesSteps) {
    struct Case {
        jobs::Step step;
        const char* hint;
    };
    const Case cases[] = {
        {jobs::Step::Backup, "Saving the adapter's settings"},
        {jobs::Step::Updater, "Writing the bootloader updater"},
        {jobs::Step::Restart, "Restarting the adapter: do not unplug it"},
        {jobs::Step::Application, "Writing the application"},
        {jobs::Step::Records, "Checking the lens table and expert settings"},
    };
    for (const Case& c : cases) {
        dlg->StepBegins(c.step);
        EXPECT_EQ(Str(dlg->m_staticTextHint->GetLabel()), c.hint);
    }
    // A part the window does not name leaves the hint as it was.
    dlg->StepBegins(jobs::Step::Record);
    EXPECT_EQ(Str(dlg->m_staticTextHint->GetLabel()), "Checking the lens table and expert settings");
}

// What a screen reader reads for the identity lines: the shown text without
// the spaces that align the lines, named as they are (the Serial line's
// first text included).
TEST(MainDialogNames, IdentityLinesAreNamedByWhatTheyShow) {
    struct Case {
        const char* what;
        const char* shown;
        const char* name;
    };
    const Case cases[] = {
        {"Model", "Model :", "Model"},
        {"Model", "Model    : Torva Ramsel-Q", "Model: Torva Ramsel-Q"},
        {"Version", "Version  :  V0.1.0 ", "Version: V0.1.0"},
        {"Serial ID", "Serail ID: RQ2405000123", "Serial ID: RQ2405000123"},
        {"Serial ID", "Serial ID: 000000000000", "Serial ID: 000000000000"},
        {"Serial ID", "Serial:", "Serial ID"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(MainDialog::IdentityName(wxString::FromUTF8(c.what), wxString::FromUTF8(c.shown))), c.name)
            << c.shown;
}

TEST_F(MainDialogTest, CannotBeMadeSmallerThan500By300) {
    EXPECT_EQ(dlg->GetMinSize(), wxSize(500, 300));
    // wxDefaultSize stands for no upper limit, so the user may enlarge the window freely.
    EXPECT_EQ(dlg->GetMaxSize(), wxDefaultSize);
    // The request is below the minimum in both directions, so the size read back shows whether the
    // limit is enforced and not merely stored. A larger result is accepted as well.
    dlg->SetSize(100, 100);
    EXPECT_GE(dlg->GetSize().GetWidth(), 500);
    EXPECT_GE(dlg->GetSize().GetHeight(), 300);
}

// The longest hints (why an adapter will not open, an adapter not found
// again) are read in full, not cut off at the window's edge.
TEST_F(MainDialogTest, ALongHintFitsInTheWindow) {
    // Shown first, so that the label has been laid out in a real window before its rectangle is
    // read. This test measures width only; whether wrapped lines are complete and fit in height is
    // left to ExpectWholeAndInside.
    dlg->Show();
    const char* const hints[] = {
        "No permission to open the adapter: install the package (it adds a udev rule), then unplug and plug in the "
        "adapter.",
        "The adapter was not found again after its restart: plug it back into the USB port it was in, press Search, "
        "then Update FW.",
        "This build carries a test firmware release, which is not for real adapters: nothing was written.",
    };
    for (const char* hint : hints) {
        SCOPED_TRACE(hint);
        dlg->SetHintText(wxString::FromUTF8(hint));
        // Lets pending size and layout events run, since the rectangle read below could otherwise
        // still be the one from before the new text.
        wxYield();
        EXPECT_EQ(Str(dlg->m_staticTextHint->GetLabel()), hint);
        const wxRect label = dlg->m_staticTextHint->GetRect();
        EXPECT_GE(label.GetWidth(), dlg->m_staticTextHint->GetBestSize().GetWidth());
        EXPECT_LE(label.GetRight(), dlg->GetClientSize().GetWidth());
    }
}

// The test release's note is there, whole, before anything is pressed.
TEST_F(MainDialogTest, TheStartHintFitsInTheWindow) {
    // No SetHintText call comes first: the text under test is the one the constructor leaves in
    // the label.
    dlg->Show();
    wxYield();
    EXPECT_EQ(Str(dlg->m_staticTextHint->GetLabel()), kStartHint);
    const wxRect label = dlg->m_staticTextHint->GetRect();
    EXPECT_GE(label.GetWidth(), dlg->m_staticTextHint->GetBestSize().GetWidth());
    EXPECT_LE(label.GetRight(), dlg->GetClientSize().GetWidth());
}

// The longest texts that reach the two lines (every word of them must be
// seen), and a short one.
const char* const kLongTexts[] = {
    "No permission to open the adapter: install the package (it adds a udev rule), then unplug and plug in the "
    "adapter.",
    "The adapter was not found again after its restart: plug it back into the USB port it was in, press Search, "
    "then Update FW.",
    "This build carries a test firmware release, which is not for real adapters: nothing was written.",
    "Unplug all adapters but the one to update, then press Search.",
    "The adapter stopped answering while the lens table and expert settings were checked (ioctl (SFEATURE): No "
    "such device): check its cable, press Search, then Update FW.",
    "The adapter would not open: hid_open_path: failed to open /sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/"
    "1-4.2/1-4.2:1.0/0003:1FC9:0083.0007/hidraw/hidraw3",
};

// Wrapping drops the space or newline at which a line breaks, so the joined lines differ from the
// label there. "fits on one" shown as "fits on" and "one" joins to "fits onone"; with blanks
// removed on both sides each gives "fitsonone". Spaces lost inside a line go unnoticed here and
// are covered by the WrapText cases.
std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// Everything the line says is in the lines it shows, each of them fits its
// width, all of them fit its height, and the line lies inside the window.
void ExpectWholeAndInside(DialogProbe& dlg, wxStaticText* label) {
    // ShownLines belongs to WrappedText, so the label has to be one. A failed ASSERT leaves only
    // this helper, not the calling test, and is allowed here because the function returns void.
    auto* text = dynamic_cast<WrappedText*>(label);
    ASSERT_NE(text, nullptr);
    std::string shown;
    const wxRect r = label->GetRect();
    for (const wxString& line : text->ShownLines()) {
        shown += line.utf8_string();
        // Each line is measured in the label's own font, so the check holds whatever font the
        // desktop supplies.
        EXPECT_LE(label->GetTextExtent(line).x, r.width) << line;
    }
    EXPECT_EQ(WithoutSpaces(shown), WithoutSpaces(Str(label->GetLabelText())));
    // The best height is what all wrapped lines need, the rectangle is what the layout granted. If
    // it were less, the last lines would be cut off although ShownLines still returns them.
    EXPECT_LE(label->GetBestSize().y, r.height) << "lines below the line's bottom";
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.GetRight(), dlg.GetClientSize().x);
    EXPECT_LE(r.GetBottom(), dlg.GetClientSize().y);
    EXPECT_LE(r.GetBottom(), dlg.m_gaugeProgress->GetRect().y) << "a line runs into the gauge";
}

// Runs the toolkit's events (the X server's among them) until done() or
// 5 s have passed; returns done().
bool YieldUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    wxYield();
    while (!done() && std::chrono::steady_clock::now() < until) {
        wxMilliSleep(5);
        wxYield();
    }
    return done();
}

// The X server answers each size the dialog asks for with a configure event
// of its own, in order; one yield may meet the answer to an earlier request,
// which holds the window at that size until the latest answer is in. Yields
// until the window has the size wanted, or for at most a few seconds.
wxSize SizeOnceSettled(wxWindow& w, const wxSize& want) {
    YieldUntil([&] { return w.GetSize() == want; });
    return w.GetSize();
}

// A long status or hint wraps: the window keeps its width, grows only as
// high as the lines need, and a short text after it gives the height back.
TEST_F(MainDialogTest, LongTextsWrapAndTheWindowKeepsItsWidth) {
    dlg->Show();
    wxYield();
    const wxSize at_start = dlg->GetSize();
    EXPECT_EQ(at_start.x, 500);
    // Only a lower bound: the start hint is long and may need more height. The exact 300 is
    // checked below, once a one-word hint has replaced it.
    EXPECT_GE(at_start.y, 300);
    EXPECT_EQ(dlg->m_staticTextHint->GetSize().x, 300) << "the column beside the buttons, as wide as the gauge";
    dlg->SetHintText(wxT("Finished"));
    // Read without a yield in between, so SetHintText has to resize the window itself. This height
    // is what every short text further down must bring back.
    const int short_height = dlg->GetSize().y;
    EXPECT_EQ(short_height, 300);

    struct Case {
        const char* line;
        // Pointers to members let one loop drive both lines, each through its own setter and its
        // own label, so hint and status are held to the same rules.
        void (MainDialog::*set)(const wxString&);
        wxStaticText* DialogProbe::*label;
    };
    const Case lines[] = {
        {"hint", &MainDialog::SetHintText, &DialogProbe::m_staticTextHint},
        {"status", &MainDialog::SetStatusText, &DialogProbe::m_staticTextStatus},
    };
    for (const Case& c : lines) {
        for (const char* long_text : kLongTexts) {
            SCOPED_TRACE(std::string(c.line) + ": " + long_text);
            (dlg.get()->*c.set)(wxString::FromUTF8(long_text));
            wxYield();
            wxStaticText* label = dlg.get()->*c.label;
            EXPECT_EQ(Str(label->GetLabel()), long_text) << "the label keeps the text as set";
            // CalcMin gives the least client area the current lines need, and ClientToWindowSize
            // turns it into a window size. The height is never expected below 300: a need of 280
            // still means 300, a need of 340 means 340.
            const wxSize needed(500, std::max(300, dlg->ClientToWindowSize(dlg->GetSizer()->CalcMin()).y));
            EXPECT_EQ(SizeOnceSettled(*dlg, needed), needed) << "as wide as ever, as high as the lines need, no higher";
            // Guards the case itself: a text that fitted on one line would pass the other checks
            // without any wrapping having taken place.
            EXPECT_GT(dynamic_cast<WrappedText*>(label)->ShownLines().size(), 1u);
            ExpectWholeAndInside(*dlg, label);

            (dlg.get()->*c.set)(c.set == &MainDialog::SetHintText ? wxT("Finished") : wxT("Update Fail"));
            // Every round ends at the same height, so the next long text starts from the small
            // window and growth left over from the previous one cannot hide a fault.
            EXPECT_EQ(SizeOnceSettled(*dlg, wxSize(500, short_height)), wxSize(500, short_height))
                << "a short text gives the height back";
        }
    }
}

// A status line long enough to need more than its 100 pixels takes more,
// and the window grows with it.
TEST_F(MainDialogTest, AStatusLongerThanItsHeightGrowsTheWindow) {
    dlg->Show();
    wxString text;
    // Four copies of the second long text, because a single one need not fill the 100 pixels the
    // status line has anyway.
    for (int i = 0; i < 4; ++i) text += wxString::FromUTF8(kLongTexts[1]) + wxT(" ");
    dlg->SetStatusText(text);
    wxYield();
    EXPECT_GT(dlg->m_staticTextStatus->GetSize().y, 100);
    EXPECT_GT(dlg->GetSize().y, 300);
    EXPECT_EQ(dlg->GetSize().x, 500);
    ExpectWholeAndInside(*dlg, dlg->m_staticTextStatus);
    dlg->SetStatusText(wxT("Update Fail"));
    // The label is checked at once, so SetStatusText must lay it out before it returns. Only the
    // window's own size depends on the X server and is waited for in the next line.
    EXPECT_EQ(dlg->m_staticTextStatus->GetSize(), wxSize(300, 100));
    EXPECT_EQ(SizeOnceSettled(*dlg, wxSize(500, 300)), wxSize(500, 300));
}

// The user's width wraps the lines anew: wider, fewer lines; back at the
// least width, the column is 300 pixels again and nothing is cut off.
TEST_F(MainDialogTest, TheUsersWidthWrapsTheLinesAnew) {
    dlg->Show();
    dlg->SetHintText(wxString::FromUTF8(kLongTexts[1]));
    wxYield();
    auto* hint = dynamic_cast<WrappedText*>(dlg->m_staticTextHint);
    const size_t narrow_lines = hint->ShownLines().size();
    const wxSize wide(900, dlg->GetSize().y);
    dlg->SetSize(wide);
    EXPECT_EQ(SizeOnceSettled(*dlg, wide), wide);
    EXPECT_GT(hint->GetSize().x, 300);
    EXPECT_LT(hint->ShownLines().size(), narrow_lines);
    ExpectWholeAndInside(*dlg, hint);
    EXPECT_LE(dlg->m_btnUpdate->GetRect().GetRight(), dlg->GetClientSize().x);

    dlg->SetSize(500, 300);  // as small as it can be: it keeps what the lines need
    // The size comes back from the X server when it comes: wait for it, then
    // for the lines to be wrapped at it.
    EXPECT_TRUE(YieldUntil([&] { return dlg->GetSize().x == 500 && hint->GetSize().x == 300; }));
    EXPECT_EQ(dlg->GetSize().x, 500);
    EXPECT_EQ(hint->GetSize().x, 300);
    EXPECT_EQ(hint->ShownLines().size(), narrow_lines);
    ExpectWholeAndInside(*dlg, hint);
    EXPECT_GT(dlg->m_btnUpdate->GetRect().x, dlg->m_gaugeProgress->GetRect().GetRight()) << "buttons beside the column";
}

// A window the user makes taller and wider: the lines stay where they were
// under the identity lines, the lines and the gauge widen with it, and a
// text change keeps the user's size.
TEST_F(MainDialogTest, TheUsersSizeKeepsTheLayout) {
    dlg->Show();
    wxYield();
    const wxRect status = dlg->m_staticTextStatus->GetRect();
    const int gauge_width = dlg->m_gaugeProgress->GetSize().x;
    const wxSize big(800, 600);
    dlg->SetSize(big);
    EXPECT_EQ(SizeOnceSettled(*dlg, big), big);
    EXPECT_EQ(dlg->m_staticTextStatus->GetRect().y, status.y) << "the status floats";
    EXPECT_GT(dlg->m_gaugeProgress->GetSize().x, gauge_width);
    EXPECT_EQ(dlg->m_staticTextHint->GetSize().x, dlg->m_gaugeProgress->GetSize().x);
    dlg->SetHintText(wxT("Finished"));
    dlg->SetStatusText(wxT("Update Done"));
    EXPECT_EQ(SizeOnceSettled(*dlg, big), big) << "a text change gave up the user's size";
    dlg->SetHintText(wxString::FromUTF8(kLongTexts[1]));
    ExpectWholeAndInside(*dlg, dlg->m_staticTextHint);
    EXPECT_EQ(dlg->GetSize(), big);
}

// Where the lines break, measured one pixel per character.
TEST(WrapText, BreaksAtSpacesNewlinesAndInsideWordsTooLongForALine) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    // In the path case the 21-character word is longer than a line of 8, so it is cut into 8, 8
    // and 5 characters; "end" would make the last piece 9 with its space and moves down. Width 0
    // turns wrapping off. An empty text still gives one empty line, not none, and a text of blanks
    // that fits is kept as it is.
    const Case cases[] = {
        {"fits on one", 11, {"fits on one"}},
        {"fits on one", 10, {"fits on", "one"}},
        {"a bb ccc dddd", 6, {"a bb", "ccc", "dddd"}},
        {"two  spaces kept", 20, {"two  spaces kept"}},
        {"first\nsecond line", 8, {"first", "second", "line"}},
        {"path /sys/devices/usb1/1-4 end", 8, {"path", "/sys/dev", "ices/usb", "1/1-4", "end"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"no width no wrap", 0, {"no width no wrap"}},
        {"", 10, {""}},
        {"  ", 10, {"  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
        std::vector<std::string> got;
        // The measuring function is passed in, so these cases need no font and give the same
        // breaks on every machine.
        for (const wxString& line : WrapText(wxString::FromUTF8(c.text), c.width,
                                             [](const wxString& s) { return static_cast<int>(s.length()); }))
            got.push_back(Str(line));
        EXPECT_EQ(got, c.lines);
    }
}

TEST_F(MainDialogTest, IconIsTheEmbeddedLogo) {
    const wxIconBundle& icons = dlg->GetIcons();
    // Exactly one icon is expected, and the test stops here otherwise, because the next line
    // fetches it by index.
    ASSERT_EQ(icons.GetIconCount(), 1u);
    const wxIcon icon = icons.GetIconByIndex(0);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 128);
    EXPECT_EQ(icon.GetHeight(), 128);
}

TEST(LogoResources, RegisteredOncePerProcessAndServedFromMemory) {
    // Other tests in the same process may have created a dialog already, so the count can be 0 or
    // 1 here. After two more dialogs it has to be 1 whichever it was, which holds when this test
    // runs alone and when it runs last.
    const int before = LogoResourceRegistrations();
    EXPECT_LE(before, 1);
    { DialogProbe first; }
    { DialogProbe second; }
    EXPECT_EQ(LogoResourceRegistrations(), 1);

    // Both files live in the memory file system; the picture is a truecolour
    // PNG without alpha, 128 x 128.
    wxFileSystem fs;
    // OpenFile hands over a new object that the caller must delete, hence the unique_ptr. The name
    // is the memory file system's key, so it has to match the registered one to the letter.
    std::unique_ptr<wxFSFile> png(fs.OpenFile(wxT("memory:XRC_resource/logo_resources.cpp$torva_128x128.png")));
    ASSERT_TRUE(png);
    EXPECT_EQ(Str(png->GetMimeType()), "image/png");
    // Decoding works only if the PNG handler has been registered with wxImage beforehand; the
    // dialog's resources do not bring a decoder along.
    wxImage image(*png->GetStream(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(128, 128));
    EXPECT_FALSE(image.HasAlpha());
    std::unique_ptr<wxFSFile> xrc(fs.OpenFile(wxT("memory:XRC_resource/logo_resources.cpp$logo.xrc")));
    ASSERT_TRUE(xrc);
    EXPECT_EQ(Str(xrc->GetMimeType()), "text/xml");
    // Loading by resource name goes through logo.xrc to the picture, so this covers the link
    // between the two files, which opening each by itself does not.
    EXPECT_TRUE(wxXmlResource::Get()->LoadBitmap(wxT("Torva_128x128")).IsOk());
}

// A handler that is not overridden skips, so the click travels on to the
// dialog (and from there to the toolkit's default processing). Search and
// Update FW have handlers of their own (tests/search, the update tests).
TEST_F(MainDialogTest, UnoverriddenHandlersLetTheEventPassOn) {
    struct Case {
        wxControl* control;
        wxEventType type;
    };
    const Case cases[] = {
        {dlg->m_choiceLensMode, wxEVT_CHOICE},    {dlg->m_btnReadLensMode, wxEVT_BUTTON},
        {dlg->m_btnWriteLensMode, wxEVT_BUTTON},  {dlg->m_choiceAVTV, wxEVT_CHOICE},
        {dlg->m_btnReadAVTV, wxEVT_BUTTON},       {dlg->m_btnWriteAVTV, wxEVT_BUTTON},
        {dlg->m_choiceFocusDelta, wxEVT_CHOICE},  {dlg->m_btnReadFocusDelta, wxEVT_BUTTON},
        {dlg->m_btnWriteFocusDelta, wxEVT_BUTTON},
    };
    std::vector<wxObject*> reached_dialog;
    // The catcher does not skip, so each event ends at the dialog and is recorded once. It keeps
    // the control the event came from, which lets the end of the test compare senders one by one.
    auto catcher = [&](wxCommandEvent& e) { reached_dialog.push_back(e.GetEventObject()); };
    dlg->Bind(wxEVT_BUTTON, catcher);
    dlg->Bind(wxEVT_CHOICE, catcher);
    for (const Case& c : cases) {
        // The event is built by hand and sent to the control directly, so it works although these
        // controls sit in hidden notebooks. Command events climb from the control through panel
        // and notebook to the dialog as long as no handler on the way keeps them.
        wxCommandEvent event(c.type, c.control->GetId());
        event.SetEventObject(c.control);
        c.control->ProcessWindowEvent(event);
    }
    // The number is checked before the indexed comparison: a swallowed event would make it
    // smaller, one delivered twice larger.
    ASSERT_EQ(reached_dialog.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(reached_dialog[i], cases[i].control);
}

// The converse: an overriding handler that does not skip stops the event, so
// the check above would notice handlers that swallow it.
TEST(MainDialogHandlers, OverriddenHandlerThatDoesNotSkipStopsTheEvent) {
    // The subclass replaces the Search handler, so the click below only counts and starts no real
    // search. One call proves that the button's binding reaches the override through virtual
    // dispatch.
    struct Swallowing : DialogProbe {
        int calls = 0;
        void OnBtnsearchButtonClicked(wxCommandEvent&) override { ++calls; }
    } dlg;
    bool reached_dialog = false;
    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { reached_dialog = true; });
    wxCommandEvent event(wxEVT_BUTTON, dlg.m_btnSearch->GetId());
    event.SetEventObject(dlg.m_btnSearch);
    // True means a handler took the event and did not skip it, which is also why it never climbs
    // to the dialog's lambda.
    EXPECT_TRUE(dlg.m_btnSearch->ProcessWindowEvent(event));
    EXPECT_EQ(dlg.calls, 1);
    EXPECT_FALSE(reached_dialog);
}

TEST_F(MainDialogTest, UiUpdateWriteShowsTheOutcomeAndDisablesUpdate) {
    struct Case {
        int outcome;
        const char* status;
    };
    // Only UI_SHOW_OK reads as success. The 7 matches neither named outcome here and must be shown
    // as a failure, not leave the old text standing.
    const Case cases[] = {{UI_SHOW_FAIL, "Update Fail"}, {UI_SHOW_OK, "Update Done"}, {7, "Update Fail"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Button and label are set to something other than the expected result before each call,
        // so a UiUpdateWrite that did nothing would fail in every round.
        dlg->m_btnUpdate->Enable(true);
        dlg->m_staticTextStatus->SetLabel(wxT("before"));
        dlg->UiUpdateWrite(static_cast<ui_show_type_t>(c.outcome));
        EXPECT_EQ(Str(dlg->m_staticTextStatus->GetLabel()), c.status);
        // Update is switched off after a success too, while Search stays available.
        EXPECT_FALSE(dlg->m_btnUpdate->IsEnabled());
        EXPECT_TRUE(dlg->m_btnSearch->IsEnabled());
    }
}

TEST_F(MainDialogTest, ButtonStateFunctions) {
    // Each call that should disable the button follows one that enabled it, so a disabled button
    // cannot be left over from the step before.
    dlg->UiUpdateConnect(UI_SHOW_OK);
    EXPECT_TRUE(dlg->m_btnUpdate->IsEnabled());
    dlg->UiUpdateConnect(static_cast<ui_show_type_t>(0));
    EXPECT_FALSE(dlg->m_btnUpdate->IsEnabled());
    dlg->UiUpdateConnect(UI_SHOW_OK);
    dlg->UiUpdateConnect(UI_SHOW_FAIL);
    EXPECT_FALSE(dlg->m_btnUpdate->IsEnabled());

    // The button is disabled at this point, so UiUpdate(true) has to change it. UiSearch below
    // begins with false for the same reason: the Search button starts out enabled.
    dlg->UiUpdate(true);
    EXPECT_TRUE(dlg->m_btnUpdate->IsEnabled());
    dlg->UiUpdate(false);
    EXPECT_FALSE(dlg->m_btnUpdate->IsEnabled());
    dlg->UiSearch(false);
    EXPECT_FALSE(dlg->m_btnSearch->IsEnabled());
    dlg->UiSearch(true);
    EXPECT_TRUE(dlg->m_btnSearch->IsEnabled());
}

}  // namespace
