// The window in the tests' pseudo-language "qps", whose catalog marks every
// text of the template [[like this]]: every label the dialog is built with,
// and every text it shows in each state the jobs report (each status, each
// hint with each step, each notice, the identity lines), comes out marked,
// so no text a person reads escapes the catalogs. And a language without a
// catalog leaves the texts as written.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/translation.h>

#include "app/language/language.h"
#include "app/window/window_words.h"
#include "app_test_support.h"

namespace {

using Kind = jobs::Hint::Kind;
using jobs::Step;

bool Marked(const wxString& text) {
    const std::string s = text.utf8_string();
    return s.find("[[") != std::string::npos && s.find("]]") != std::string::npos;
}

class InPseudoLanguage : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(language::Load("qps", {RAMSELQ_TEST_LOCALE_DIR})); }
    // The next test of this process speaks English again.
    void TearDown() override { wxTranslations::Set(nullptr); }
};

TEST_F(InPseudoLanguage, TheDialogIsBuiltWithMarkedTexts) {
    DialogProbe dlg;
    for (wxWindow* w : std::vector<wxWindow*>{dlg.m_staticTextModel, dlg.m_staticTextVersion, dlg.m_staticTextSerial,
                                               dlg.m_staticTextStatus, dlg.m_staticTextHint, dlg.m_btnSearch,
                                               dlg.m_btnUpdate})
        EXPECT_TRUE(Marked(w->GetLabel())) << w->GetName() << ": " << w->GetLabel();
    EXPECT_TRUE(Marked(dlg.GetTitle())) << dlg.GetTitle();
}

TEST_F(InPseudoLanguage, EveryStateTheJobsReportIsWordedFromTheCatalog) {
    using S = jobs::Status;
    for (S s : {S::Searching, S::Several, S::NotConnected, S::IncorrectAdapter, S::Unstable, S::LegacyBootloader,
                S::SameRelease, S::AdapterNewer})
        EXPECT_TRUE(Marked(window_words::Status(s))) << static_cast<int>(s) << ": " << window_words::Status(s);
    // The blank line of an identified adapter has no words to translate.
    EXPECT_EQ(window_words::Status(S::Identified), wxT("  "));

    std::vector<jobs::Hint> hints;
    for (Kind k : {Kind::NoAdapter, Kind::Several, Kind::NoPermission, Kind::WouldNotOpen, Kind::Busy,
                   Kind::Unanswered, Kind::Unfinished, Kind::UnfinishedDeclined, Kind::NotFoundAgain,
                   Kind::RefusedByGate, Kind::Finished, Kind::BackupProblem})
        for (const char* reason : {"", "No such device"}) hints.push_back({k, Step::None, reason, false});
    for (Step step : {Step::None, Step::Backup, Step::Record, Step::Updater, Step::Restart, Step::Application,
                      Step::Records})
        for (bool unanswered : {false, true}) hints.push_back({Kind::Failed, step, "No such device", unanswered});
    for (const jobs::Hint& h : hints) {
        const wxString text = window_words::Hint(h);
        EXPECT_TRUE(Marked(text)) << "kind " << static_cast<int>(h.kind) << ", step " << static_cast<int>(h.step)
                                  << ": " << text;
    }
    // The lock's own account of a failure is the system's, as it gave it.
    EXPECT_EQ(window_words::Hint({Kind::LockFailed, Step::None, "cannot lock: x", false}), wxT("cannot lock: x"));
    EXPECT_EQ(window_words::Hint({}), wxString());

    using N = jobs::Notice::Kind;
    for (N n : {N::OtherModel, N::OtherVariant, N::RecordDamaged})
        EXPECT_TRUE(Marked(window_words::Notice({n, "Okanta", "Ramsel"}))) << static_cast<int>(n);
    for (const jobs::Identity& id : {jobs::Identity{}, jobs::Identity{true, "Torva Ramsel-Q", true, 0x30113, "RQ1"},
                                     jobs::Identity{true, "Torva Ramsel-Q", false, 0, "000000000000"}}) {
        EXPECT_TRUE(Marked(window_words::ModelLine(id))) << window_words::ModelLine(id);
        EXPECT_TRUE(Marked(window_words::VersionLine(id))) << window_words::VersionLine(id);
        EXPECT_TRUE(Marked(window_words::SerialLine(id))) << window_words::SerialLine(id);
    }
    EXPECT_TRUE(Marked(window_words::VersionLineAfterUpdate(0x30113)));
    EXPECT_TRUE(Marked(window_words::SerialLineAfterUpdate("RQ1")));
    EXPECT_TRUE(Marked(window_words::UpdateEnded(true)));
    EXPECT_TRUE(Marked(window_words::UpdateEnded(false)));
}

// A language the catalogs do not have, or none at all: the texts as written.
TEST(WindowLanguage, WithoutACatalogTheTextsAreAsWritten) {
    EXPECT_FALSE(language::Load("xx", {RAMSELQ_TEST_LOCALE_DIR}));
    EXPECT_EQ(window_words::Status(jobs::Status::NotConnected), wxT("Unable To Connect to Device"));
    EXPECT_EQ(language::Pick({"xx_YY.UTF-8", "de_AT.UTF-8@euro"}, {RAMSELQ_TEST_LOCALE_DIR}), "de");
    EXPECT_EQ(language::Pick({"pt_BR.UTF-8"}, {RAMSELQ_TEST_LOCALE_DIR}), "pt_BR");
    EXPECT_EQ(language::Pick({"pt_PT.UTF-8"}, {RAMSELQ_TEST_LOCALE_DIR}), "");
    EXPECT_EQ(language::Pick({"zh_TW.UTF-8"}, {RAMSELQ_TEST_LOCALE_DIR}), "zh_TW");
    // English before German (LANGUAGE=en:de): as written.
    EXPECT_EQ(language::Pick({"en_GB", "de_DE.UTF-8"}, {RAMSELQ_TEST_LOCALE_DIR}), "");
}

}  // namespace
