// One tool at a time on the adapter: while another Ramsel-Q tool of the same
// user holds the adapter lock (a --restore, a window on another display),
// the window's Search and Update FW refuse before they send anything, say
// why on the hint line, and leave the adapter as it was; once the other tool
// has finished, the same presses go through. The two tools as two processes
// are the e2e journey "restore-during-update".
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/jobs/writer_lock.h"
#include "update_fixture.h"

namespace {

using namespace update_test;

struct LockCase {
    std::string name;
    bool search_first;  // the other tool takes the adapter only after the search
    std::string status;
    bool update_enabled;
};

TEST(UpdateWhileAnotherToolWrites, RefusesBeforeSendingAnythingAndGoesThroughAfterwards) {
    const LockCase cases[] = {
        {"Search while the other tool writes", false, "Unable To Connect to Device", false},
        {"Update FW after the search, while the other tool writes", true, "Update Fail", false},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        thread_stop = false;
        const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
        const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(0x0204, before);
        emu::AdapterModel& model = adapter->model();

        DialogProbe dlg;
        dlg.Show();
        BoxHook hook(&dlg, wxID_NO);
        DebugCapture debug;
        if (c.search_first) {
            ASSERT_TRUE(SearchAndWait(dlg, debug));
            ASSERT_TRUE(dlg.m_btnUpdate->IsEnabled()) << dlg.m_staticTextStatus->GetLabel();
        }
        model.clear_transcript();
        const auto backups = BackupFiles(kSerial);
        {
            auto other_tool = std::make_unique<writer_lock::Lock>();
            ASSERT_TRUE(other_tool->Held()) << other_tool->Why();
            if (c.search_first)
                ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
            else
                ASSERT_TRUE(SearchAndWait(dlg, debug));
            const Seen seen = Observe(dlg);
            EXPECT_EQ(seen.hint, writer_lock::kBusyText);
            EXPECT_EQ(seen.status, c.status);
            EXPECT_EQ(seen.update_enabled, c.update_enabled);
            EXPECT_TRUE(seen.search_enabled);
            EXPECT_EQ(model.transcript_count(Kind::FeatureSet) + model.transcript_count(Kind::FeatureGet) +
                          model.transcript_count(Kind::Write),
                      0u)
                << model.transcript_text().substr(0, 2000);
            EXPECT_EQ(model.eeprom(), before.bytes);
            EXPECT_EQ(BackupFiles(kSerial), backups) << "a refused update saved a backup";
        }

        // The other tool has finished: the same adapter is searched and updated.
        ASSERT_TRUE(SearchAndWait(dlg, debug));
        ASSERT_TRUE(dlg.m_btnUpdate->IsEnabled()) << dlg.m_staticTextStatus->GetLabel();
        ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
        const Seen seen = Observe(dlg);
        EXPECT_EQ(seen.status, "Update Done");
        EXPECT_EQ(seen.hint, "Finished");
        ExpectUserDataKept(model, before);
    }
}

// The lock that cannot be taken at all refuses as well: going on unlocked
// would break the promise without a word.
TEST(UpdateWhileAnotherToolWrites, NoPlaceForTheLockRefusesWithTheReason) {
    thread_stop = false;
    const char* kept = std::getenv("XDG_RUNTIME_DIR");
    const std::string old_run = kept ? kept : "";
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-ramselq-run", 1);
    auto adapter = PlugAdapter(0x0204, UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)),
                                                  BytesOf(UserExpert())));
    DialogProbe dlg;
    dlg.Show();
    DebugCapture debug;
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    const Seen seen = Observe(dlg);
    ::setenv("XDG_RUNTIME_DIR", old_run.c_str(), 1);
    EXPECT_EQ(seen.status, "Unable To Connect to Device");
    EXPECT_NE(seen.hint.find("/nonexistent-ramselq-run/ramsel-q-update.lock"), std::string::npos) << seen.hint;
    EXPECT_EQ(adapter->model().transcript_count(Kind::FeatureSet), 0u);
}

}  // namespace
