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
#include "update_fixture.h"
#include "common/when_seen.h"

namespace {

using namespace update_test;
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
    thread_stop = false;
    sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    rec.crc ^= 0x0101;
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(4)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(0x0205, before);
    DialogProbe dlg;
    BoxHook boxes(&dlg, wxID_NO);
    DebugCapture debug;
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    ASSERT_EQ(boxes.boxes.size(), 1u);  // "System Informations was corrupted, ..."
    const std::string folder = "000000000000-usb-" + emu::AdapterOptions{}.serial;
    const auto shared = BackupFiles("000000000000");
    const auto backups = BackupFiles(folder);
    ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
    EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Done");
    ExpectOneBackupOf(backups, folder, before);
    EXPECT_EQ(BackupFiles("000000000000"), shared) << "a backup went into the defaults' serial's folder";
}

TEST(UpdateBackup, ABackupThatCannotBeStoredLetsTheUpdateGoOnAndSaysSo) {
    // A regular file where the state folder should be stops even root.
    const fs::path blocker = fs::temp_directory_path() / ("ramselq-not-a-folder-" + std::to_string(::getpid()));
    { std::ofstream(blocker) << "x"; }
    StateHome home(blocker / "state");

    thread_stop = false;
    const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
    for (const uint16_t boot_ver : {0x0205, 0x0204}) {
        SCOPED_TRACE(boot_ver);
        auto adapter = PlugAdapter(boot_ver, before);
        DialogProbe dlg;
        DebugCapture debug;
        ASSERT_TRUE(SearchAndWait(dlg, debug));
        LogCapture log;
        ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());

        const Seen seen = Observe(dlg);
        EXPECT_EQ(seen.status, "Update Done");
        const std::string why = "cannot create '" + (blocker / "state" / "ramsel-q-update").string() + "': Not a directory";
        EXPECT_EQ(seen.hint, kNoBackup + why);
        EXPECT_EQ(log.full_matching(std::string("***ERR*** Settings backup -- ") + kNoBackup + why).size(), 1u);
        Eeprom after = before;
        after.put(eeprom::kSysCfgAddr, UpdatedSysCfg(rec, boot_ver < 0x0205, true));
        EXPECT_EQ(adapter->model().eeprom(), after.bytes) << "the update did not go through";
    }
    fs::remove(blocker);
}

TEST(UpdateBackup, SettingsThatCannotBeReadStopTheUpdateBeforeAnyWrite) {
    thread_stop = false;
    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
    for (const uint16_t boot_ver : {0x0205, 0x0204}) {
        SCOPED_TRACE(boot_ver);
        auto adapter = PlugAdapter(boot_ver, before);
        emu::AdapterModel& model = adapter->model();
        DialogProbe dlg;
        DebugCapture debug;
        ASSERT_TRUE(SearchAndWait(dlg, debug));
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
        ASSERT_TRUE(UpdateAndWait(dlg, debug).has_value());
        ASSERT_TRUE(strike.fired());

        EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Fail");
        EXPECT_EQ(WriteCommands(model), 0) << model.transcript_text().substr(0, 2000);
        EXPECT_EQ(model.reboots(), 0);
        EXPECT_EQ(model.eeprom(), before.bytes);
        EXPECT_EQ(BackupFiles(kSerial), backups);
        EXPECT_EQ(log.full_matching("***ERR*** Settings backup -- the adapter's settings could not be read").size(),
                  1u);
    }
}

}  // namespace
