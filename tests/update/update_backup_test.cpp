// The settings backup at the start of Update FW: an adapter whose system
// record is not sound is saved under 000000000000 with its record as it was;
// a backup that cannot be stored lets the update go on and says so on the
// hint line and in the support log; settings that cannot be read stop the
// update before anything is written. (That every update path saves the
// EEPROM as it was is checked with the paths, in update_test.cpp.)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/env_var.h"
#include "common/log_capture.h"
#include "common/process.h"
#include "common/recording_reporter.h"
#include "common/when_seen.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;
namespace fs = std::filesystem;

constexpr const char* kNoBackup = "Settings backup could not be saved: ";

// Points the state folder elsewhere for one test.
class StateHome {
public:
    explicit StateHome(const fs::path& to) : m_var(kStateHomeVar, to.string()) {}

private:
    EnvVar m_var;
};

// Memory commands that write, of any target.
int WriteCommands(const emu::AdapterModel& m) {
    namespace mem = emu::wire::memory;
    int n = 0;
    for (const auto& e : m.transcript())
        n += e.kind == Kind::FeatureSet && e.bytes.size() >= emu::wire::kCommandReportLen &&
             e.bytes[emu::wire::kOffCode] == mem::kCode && e.bytes[mem::kOffMode] != mem::kModeRead;
    return n;
}

// The defaults' serial names no adapter of its own (every adapter this tool
// repaired carries it): the backup goes into a folder named by what does tell
// the adapter apart, its USB serial number string, so that two such adapters'
// backups never mix.
TEST(UpdateBackup, AnUnsoundSystemRecordIsSavedAsItWasApartFromOtherAdaptersWithoutASerial) {
    sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    rec.crc ^= 0x0101;
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(4)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(0x0205, before);
    RecordingReporter r;
    recording::Search(r);
    ASSERT_EQ(r.Notices().size(), 1u);
    EXPECT_EQ(r.Notices()[0].kind, jobs::Notice::Kind::RecordDamaged);
    const std::string folder = "000000000000-usb-" + emu::AdapterOptions{}.serial;
    const auto shared = BackupFiles("000000000000");
    const auto backups = BackupFiles(folder);
    r.Forget();
    EXPECT_EQ(recording::Update(r), 0);
    EXPECT_TRUE(r.Done()) << r.StatusText();
    ExpectOneBackupOf(backups, folder, before);
    EXPECT_EQ(BackupFiles("000000000000"), shared) << "a backup went into the defaults' serial's folder";
}

TEST(UpdateBackup, ABackupThatCannotBeStoredLetsTheUpdateGoOnAndSaysSo) {
    // A regular file where the state folder should be stops even root.
    const fs::path blocker = fs::temp_directory_path() / ("ramselq-not-a-folder-" + std::to_string(ProcessId()));
    { std::ofstream(blocker) << "x"; }
    StateHome home(blocker / "state");

    const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
    for (const uint16_t boot_ver : {0x0205, 0x0204}) {
        SCOPED_TRACE(boot_ver);
        auto adapter = PlugAdapter(boot_ver, before);
        RecordingReporter r;
        recording::Search(r);
        LogCapture log;
        r.Forget();
        jobs::Updated updated;
        EXPECT_EQ(recording::Update(r, updated), 0);

        EXPECT_TRUE(r.Done()) << r.StatusText();
        // The state folder's own account (its words are each system's: the
        // state folder's tests check them); the hint and the log give it whole.
        const Hint hint = r.LastHint();
        EXPECT_EQ(hint.kind, Hint::Kind::BackupProblem);
        const std::string& why = hint.reason;
        EXPECT_EQ(why.rfind("cannot create ", 0), 0u) << why;
        EXPECT_NE(why.find("ramsel-q-update"), std::string::npos) << why;
#ifndef _WIN32
        EXPECT_EQ(why, "cannot create '" + (blocker / "state" / "ramsel-q-update").string() + "': Not a directory");
#endif
        EXPECT_EQ(updated.backup_problem, why);
        EXPECT_TRUE(updated.backup_file.empty());
        EXPECT_EQ(log.full_matching(std::string("***ERR*** Settings backup -- ") + kNoBackup + why).size(), 1u);
        Eeprom after = before;
        after.put(eeprom::kSysCfgAddr, UpdatedSysCfg(rec, boot_ver < 0x0205, true));
        EXPECT_EQ(adapter->model().eeprom(), after.bytes) << "the update did not go through";
    }
    fs::remove(blocker);
}

TEST(UpdateBackup, SettingsThatCannotBeReadStopTheUpdateBeforeAnyWrite) {
    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
    for (const uint16_t boot_ver : {0x0205, 0x0204}) {
        SCOPED_TRACE(boot_ver);
        auto adapter = PlugAdapter(boot_ver, before);
        emu::AdapterModel& model = adapter->model();
        RecordingReporter r;
        recording::Search(r);
        model.clear_transcript();
        const auto backups = BackupFiles(kSerial);
        // The configuration reply that makes sure the adapter is still there
        // comes through; no reply after it does.
        model.clear_transcript();
        WhenSeen strike(model, Kind::FeatureGet, 1, [&model] {
            emu::Faults f;
            f.get_fail = 1000000;
            model.set_faults(f);
        });
        LogCapture log;
        r.Forget();
        EXPECT_EQ(recording::Update(r), -1);
        ASSERT_TRUE(strike.fired());

        EXPECT_TRUE(r.Failed()) << r.StatusText();
        EXPECT_EQ(r.LastHint().step, jobs::Step::Backup);
        EXPECT_EQ(WriteCommands(model), 0) << model.transcript_text().substr(0, 2000);
        EXPECT_EQ(model.reboots(), 0);
        EXPECT_EQ(model.eeprom(), before.bytes);
        EXPECT_EQ(BackupFiles(kSerial), backups);
        EXPECT_EQ(log.full_matching("***ERR*** Settings backup -- the adapter's settings could not be read").size(),
                  1u);
    }
}

}  // namespace
