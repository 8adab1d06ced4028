// The gate in front of the test release this build carries (firmware/bundle):
// Update FW writes only when the tool was started for the simulated adapter,
// RAMSELQ_SIMULATED_ADAPTER=1. Any other value, or none, ends the update
// before its first exchange with the adapter: no settings backup, no record
// mark, no image, and the search's decision left for the next try.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/env_var.h"
#include "common/recording_reporter.h"
#include "firmware/release.h"
#include "update_fixture.h"

namespace {

using namespace update_test;

constexpr const char* kMarker = "RAMSELQ_SIMULATED_ADAPTER";

TEST(TestReleaseGate, TheBuildCarriesTheBundledTestRelease) {
    ASSERT_TRUE(SA_TOOL_RELEASE_IS_TEST) << "the gate's tests need the bundled test release";
    EXPECT_EQ(sa_tool_release_text(), "V1.19 (test release: for the simulated adapter only)");
}

TEST(TestReleaseGate, UpdateWritesOnlyWhenStartedForTheSimulatedAdapter) {
    struct Case {
        const char* marker;  // nullptr: not set at all
        bool writes;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1 ", false}, {"1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker ? std::string("marker '") + c.marker + "'" : std::string("no marker"));
        const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
        // The bootloader path: the most an update would write.
        auto adapter = PlugAdapter(0x0204, before);
        emu::AdapterModel& model = adapter->model();

        recording::RecordingReporter r;
        recording::Search(r);
        ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
        r.Forget();
        model.clear_transcript();
        const auto backups = BackupFiles(kSerial);

        jobs::Updated updated;
        {
            // The tests' main sets it to 1.
            EnvVar marker(kMarker, c.marker);
            recording::Update(r, updated);
        }
        EXPECT_TRUE(r.SearchOffered());
        EXPECT_FALSE(r.UpdateOffered());
        if (c.writes) {
            EXPECT_TRUE(r.Done()) << r.StatusText();
            EXPECT_EQ(r.LastHint(), jobs::Hint::Of(jobs::Hint::Kind::Finished));
            EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
            continue;
        }
        EXPECT_TRUE(r.Failed()) << r.StatusText();
        EXPECT_EQ(r.LastHint(), jobs::Hint::Of(jobs::Hint::Kind::RefusedByGate));
        EXPECT_EQ(updated.outcome, jobs::UpdateOutcome::RefusedByGate);
        EXPECT_FALSE(updated.wrote);
        // Not one exchange with the adapter, not even a read for the backup.
        EXPECT_TRUE(model.transcript().empty()) << model.transcript_text().substr(0, 2000);
        EXPECT_EQ(model.eeprom(), before.bytes);
        EXPECT_EQ(model.config().bootVer, 0x0204);
        EXPECT_EQ(BackupFiles(kSerial), backups);
        EXPECT_TRUE(r.Planned().empty());
        EXPECT_TRUE(r.StepsDone().empty());
        // What the search decided stands for the next, marked, try.
        EXPECT_TRUE(app_need_update);
        EXPECT_TRUE(bootloader_need_update_by_bundle_fw);
    }
}

}  // namespace
