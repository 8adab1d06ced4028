// What the update tests share: an emulated adapter carrying a user's data
// (lens table, speed table, expert settings, system record), and the wire
// transcript reduced to the operations that matter. No window: the jobs'
// tests run them on a recording Reporter (common/recording_reporter.h); the
// window's own tests add update_window_fixture.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/expert_record.h"
#include "adapter/globals.h"
#include "adapter/lens_table.h"
#include "adapter/sys_cfg_record.h"
#include "app/files/settings_backup.h"
#include "firmware/images.h"
#include "common/records.h"
#include "common/when_seen.h"
#include "emulator/wire.h"
#include "emulator/emulated_adapter.h"

namespace update_test {

using namespace std::chrono_literals;
using Kind = emu::TranscriptEntry::Kind;
using records::Bytes;

constexpr uint32_t kOlderRelease = SA_TOOL_RELEASE_VER - 1;
constexpr uint32_t kNewerRelease = SA_TOOL_RELEASE_VER + 1;
constexpr const char* kSerial = "RQ2026000777";
constexpr const char* kNewest = "Firmware is newest, Click 'Update' to update again";
// Short enough to keep the suite quick, long enough to be off the bus when
// the tool looks (it waits 2 s after the reboot).
constexpr auto kAbsence = 300ms;

using records::BytesOf;

// --- the user's data ---------------------------------------------------

using records::LensTable;

// What a re-initialised table holds.
inline sa_eeprom_lens_info_tbl_t EmptyLensTable() { return LensTable(0); }

using records::Expert;
inline sa_eeprom_expert_t UserExpert() { return Expert(0x08, 3, -7); }
inline sa_eeprom_expert_t DefaultExpert() { return Expert(0, 0, 0); }

// A sound system record of an adapter that had an older application.
inline sa_eeprom_sys_cfg_t UserSysCfg(uint32_t release, const std::string& serial = kSerial) {
    return records::SysCfg({.app_ver = 0x0305,
                            .release = release,
                            .serial = serial,
                            .app_chksum = 0x01020304,
                            .fw_state = 4,  // its last update went through
                            .app_sectors = 44,
                            .boot_chksum = 0x0A0B0C0D});
}

// What the tool must have left in the record.
inline Bytes UpdatedSysCfg(sa_eeprom_sys_cfg_t rec, bool bootloader, bool application) {
    rec.release_ver = SA_TOOL_RELEASE_VER;
    rec.flags = 0;
    if (bootloader) {
        rec.boot_chksum = boot_AesImage_chksum;
        rec.fw_state = application ? 2 : 4;
    }
    if (application) {
        rec.app_ver = SA_TOOL_APP_VER;
        rec.fw_state = 4;
        rec.app_sectors = 45;
        rec.app_chksum = fw_AesImage_chksum;
    }
    records::Resum(rec);
    return BytesOf(rec);
}

// The record as the update leaves it before its first flash write: this
// release, the application still to come, everything else kept.
inline Bytes MarkedSysCfg(sa_eeprom_sys_cfg_t rec) {
    rec.release_ver = SA_TOOL_RELEASE_VER;
    rec.flags = 0;
    rec.fw_state = 2;
    records::Resum(rec);
    return BytesOf(rec);
}

using records::Eeprom;
using records::UserEeprom;

inline std::unique_ptr<emu::EmulatedAdapter> PlugAdapter(uint16_t boot_ver, const Eeprom& e) {
    emu::AdapterOptions options;
    options.absence = kAbsence;
    auto adapter = std::make_unique<emu::EmulatedAdapter>(options);
    adapter->model().set_boot_ver(boot_ver);
    adapter->model().set_eeprom(0, e.bytes);
    return adapter;
}

// The user's data outside the system record came through unchanged.
inline void ExpectUserDataKept(const emu::AdapterModel& model, const Eeprom& before) {
    EXPECT_EQ(model.eeprom(0, eeprom::kSysCfgAddr), before.at(0, eeprom::kSysCfgAddr))
        << "lens table, speed table or expert settings changed";
    EXPECT_EQ(model.eeprom(eeprom::kEnd, emu::kEepromSize - eeprom::kEnd),
              before.at(eeprom::kEnd, emu::kEepromSize - eeprom::kEnd));
}

// --- the settings backup ---------------------------------------------------

// The backups of the adapter with this serial, where the update stores them.
inline std::set<std::filesystem::path> BackupFiles(const std::string& serial) {
    std::set<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(settings_backup::Directory() / serial, ec), end; !ec && it != end;
         it.increment(ec))
        files.insert(it->path());
    return files;
}

// One backup more than `earlier`, sound, holding the three records byte for
// byte as the adapter's EEPROM held them before the update.
inline void ExpectOneBackupOf(const std::set<std::filesystem::path>& earlier, const std::string& serial,
                              const Eeprom& before) {
    std::vector<std::filesystem::path> added;
    for (const auto& p : BackupFiles(serial))
        if (!earlier.count(p)) added.push_back(p);
    ASSERT_EQ(added.size(), 1u) << "backups added for " << serial;
    settings_backup::File file;
    std::string why;
    ASSERT_EQ(settings_backup::Load(added[0], file, why), settings_backup::Fault::None) << why;
    EXPECT_EQ(BytesOf(file.lens), before.at(eeprom::kLensInfoAddr, eeprom::kLensInfoSize));
    EXPECT_EQ(BytesOf(file.expert), before.at(eeprom::kExpertAddr, eeprom::kExpertSize));
    EXPECT_EQ(BytesOf(file.sys_cfg), before.at(eeprom::kSysCfgAddr, eeprom::kSysCfgSize));
}

// --- the wire ----------------------------------------------------------------
//
// Read with the adapter's own description of the wire (emulator/wire.h), not
// the tool's.

inline uint32_t U32(const Bytes& b, size_t at) { return emu::wire::get_u32(&b[at]); }

// The update job's fixed pause, after record writes and around the reboot.
constexpr auto kJobPause = 100ms;
// Stands in an expected operation list for kJobPause of quiet on the wire
// before the next operation, or, at the end, before MarkUpdateEnded's note.
constexpr const char* kPaused = "(pause)";
constexpr const char* kUpdateEnded = "update ended";

// Puts the end of the update job on the wire's time line, so that a pause
// after its last report can be seen; call once the worker has ended.
inline void MarkUpdateEnded(emu::AdapterModel& model) { model.note(Kind::Note, kUpdateEnded); }

// One operation of an update on the wire, and how long the wire was quiet
// before its command (since the last report of any kind; nothing when the
// transcript holds no earlier report).
struct Operation {
    std::string what;
    std::optional<std::chrono::nanoseconds> quiet_before;
};

// The operations of an update, in wire order: "updater image",
// "application image", "record flags=F fw_state=S", "reboot", "lens read",
// "lens write", "expert read", "expert write", "record read". Configuration
// and checksum requests are left out (but end the quiet before the next one).
inline std::vector<Operation> TimedOperations(const std::vector<emu::TranscriptEntry>& wire) {
    namespace m = emu::wire::memory;
    const auto is_report = [](const emu::TranscriptEntry& e) {
        return e.kind == Kind::FeatureSet || e.kind == Kind::FeatureGet || e.kind == Kind::Write;
    };
    // Quiet before the report at `command`.
    const auto quiet_before = [&](size_t command) -> std::optional<std::chrono::nanoseconds> {
        for (size_t j = command; j-- > 0;)
            if (is_report(wire[j])) return wire[command].time - wire[j].time;
        return std::nullopt;
    };
    std::vector<Operation> ops;
    // A record written in several commands is one operation: each command
    // after the first begins inside, or where, the one before it ended.
    constexpr uint32_t kNoWrite = UINT32_MAX;
    uint32_t write_starts = kNoWrite;
    uint32_t write_ends = kNoWrite;
    for (size_t i = 0; i < wire.size(); ++i) {
        const auto& e = wire[i];
        if (e.kind == Kind::Reboot) {
            // The reboot command is the last command before the adapter restarts.
            size_t command = i;
            while (command > 0 && wire[command].kind != Kind::FeatureSet) --command;
            ops.push_back({"reboot", quiet_before(command)});
            continue;
        }
        if (e.kind != Kind::FeatureSet || e.result < 0 || e.bytes.size() < emu::wire::kCommandReportLen ||
            e.bytes[emu::wire::kOffCode] != m::kCode)
            continue;
        const uint8_t target = e.bytes[m::kOffTarget];
        const uint8_t mode = e.bytes[m::kOffMode];
        const uint32_t addr = U32(e.bytes, m::kOffAddress);
        const uint32_t count = U32(e.bytes, m::kOffCount);
        if (target == m::kTargetFlash) {
            ops.push_back({count == 4    ? "updater image"
                           : count == 25 ? "application image"
                                         : "image of " + std::to_string(count) + " sectors",
                           quiet_before(i)});
            write_starts = write_ends = kNoWrite;
            continue;
        }
        const bool write = mode == m::kModeWrite;
        const bool continued = write && write_ends != kNoWrite && write_starts < addr && addr <= write_ends;
        if (!continued) write_starts = write ? addr : kNoWrite;
        write_ends = write ? addr + count : kNoWrite;
        if (continued) continue;
        std::string what = addr == eeprom::kLensInfoAddr  ? "lens"
                           : addr == eeprom::kExpertAddr  ? "expert"
                           : addr == eeprom::kSysCfgAddr  ? "record"
                                                          : "eeprom@" + std::to_string(addr);
        if (what == "record" && write) {
            // The record's one data report follows its command.
            for (size_t j = i + 1; j < wire.size(); ++j) {
                if (wire[j].kind != Kind::Write) continue;
                if (wire[j].result > 0 && wire[j].bytes.size() == emu::wire::kDataReportLen)
                    what += " flags=" + std::to_string(wire[j].bytes[1 + 32]) +
                            " fw_state=" + std::to_string(wire[j].bytes[1 + 33]);
                break;
            }
        } else {
            what += write ? " write" : " read";
        }
        ops.push_back({what, quiet_before(i)});
    }
    return ops;
}

inline std::vector<std::string> Operations(const std::vector<emu::TranscriptEntry>& wire) {
    std::vector<std::string> names;
    for (const auto& op : TimedOperations(wire)) names.push_back(op.what);
    return names;
}

// The record write that marks the update unfinished before its first flash
// write, on both paths.
constexpr const char* kMarkOp = "record flags=0 fw_state=2";

inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every update begins with the settings backup: it reads the lens table, the
// expert record and the system record before anything is written; a command
// each, and a reply per 64-byte block.
inline const std::vector<std::string> kBackupOps = {"lens read", "expert read", "record read"};
constexpr size_t kBackupSends = 3;
constexpr size_t kBackupGets = (eeprom::kLensInfoSize + 63) / 64 + 1 + 1;
static_assert(kBackupGets == 13);

// The application step, from its image to the records after it. Every
// record write is followed by the adapter's commit pause and a read-back.
inline const std::vector<std::string> kAppStepOps = {kPaused,      "application image", "record flags=0 fw_state=4",
                                                     kPaused,      "record read",       "lens read",
                                                     "expert read"};

// The operations of the two paths through the update: the backup, the mark,
// then the steps.
inline const std::vector<std::string> kAppPathOps =
    Concat(Concat(kBackupOps, {kMarkOp, kPaused, "record read"}), kAppStepOps);

// The reads after the reboot (the record, then the user's settings as the
// backup read them) are the tool making sure it has the adapter it searched
// back.
inline const std::vector<std::string> kBootloaderThenAppOps =
    Concat(Concat(kBackupOps, {kMarkOp, kPaused, "record read", "updater image", kPaused, "record flags=3 fw_state=2",
                               kPaused, "record read", "reboot", "record read", "lens read", "expert read",
                               "record flags=0 fw_state=2", kPaused,
                               "record read"}),
           kAppStepOps);

// The hint of an update that lost the adapter it searched: gone after its
// restart, or swapped for another before Update FW.
constexpr const char* kNotFoundAgainHint =
    "The adapter was not found again after its restart: plug it back into the USB port it was in, press Search, "
    "then Update FW.";

// The hint of a search that finds an update cut off half-way.
constexpr const char* kUnfinishedHint = "The last update did not finish: press Update FW to complete it.";
// The hint a newer release's unfinished update leaves when the older one is declined.
constexpr const char* kUnfinishedDeclinedHint =
    "The last update did not finish: press Search and answer Yes to complete it.";
// The hint after a failed update.
constexpr const char* kTryAgainHint = "Press Search, then Update FW to try again.";

// The update's operations are `expected`, where kPaused marks the job's
// pause: at least kJobPause of quiet on the wire before the next operation,
// or after the last one until the job ended (see MarkUpdateEnded). (The 2 ms
// the adapter needs after each command is the emulator's to check: it
// refuses a report that comes sooner.)
inline void ExpectOperations(const std::vector<emu::TranscriptEntry>& wire, const std::vector<std::string>& expected) {
    auto ops = TimedOperations(wire);
    std::vector<std::string> names, wanted;
    for (const auto& op : ops) names.push_back(op.what);
    for (const auto& e : expected)
        if (e != kPaused) wanted.push_back(e);
    ASSERT_EQ(names, wanted);
    if (!expected.empty() && expected.back() == kPaused) {
        ASSERT_TRUE(!wire.empty() && wire.back().kind == Kind::Note && wire.back().text == kUpdateEnded)
            << "a pause at the end needs MarkUpdateEnded";
        std::optional<std::chrono::nanoseconds> quiet;
        for (size_t j = wire.size(); j-- > 0;)
            if (wire[j].kind == Kind::FeatureSet || wire[j].kind == Kind::FeatureGet || wire[j].kind == Kind::Write) {
                quiet = wire.back().time - wire[j].time;
                break;
            }
        ops.push_back({"the end of the job", quiet});
    }
    size_t next = 0;  // the operation that follows expected[i]
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != kPaused) {
            ++next;
            continue;
        }
        const auto& op = ops[next];
        ASSERT_TRUE(op.quiet_before.has_value()) << "nothing on the wire before " << op.what;
        EXPECT_GE(*op.quiet_before, kJobPause)
            << "no pause before " << op.what << " (operation " << next << "): the wire was quiet for "
            << std::chrono::duration_cast<std::chrono::microseconds>(*op.quiet_before).count() << " us";
    }
}

}  // namespace update_test
