// --restore against the emulated adapter: a restore after a wipe brings every
// entry back, each refusal writes nothing, entries the backup holds damaged
// stay as the adapter has them, the next update keeps what a restore brought
// onto a table header it would re-initialise, and a restore cut off at any
// report is finished by running it again.
#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/terminal/exit_status.h"
#include "app/terminal/restore.h"
#include "app/terminal/terminal_jobs.h"
#include "common/process.h"
#include "app/jobs/writer_lock.h"
#include "backup/backup_test_util.h"
#include "common/emulated_run.h"
#include "common/env_var.h"
#include "common/write_commands.h"
#include "common/log_capture.h"
#include "common/when_seen.h"
#include "emulator/emulated_adapter.h"
#include "emulator/wire.h"
#include "terminal/outside_stop.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;
using Kind = emu::TranscriptEntry::Kind;

// An adapter's EEPROM: the given lens table and expert record around the
// speed table (never part of a backup, never to be touched), and a system
// record with the given serial.
Bytes EepromWith(const Bytes& lens, const Bytes& expert, const char* serial = kSerial) {
    return records::UserEeprom(UserSysCfg(serial, 0x30113), lens, expert).bytes;
}

// What the user's settings look like after a wipe of the lens table and the expert record.
Bytes WipedEeprom() { return EepromWith(Bytes(eeprom::kLensInfoSize, 0xFF), Bytes(eeprom::kExpertSize, 0xFF)); }

// The user's EEPROM as the backup holds it.
Bytes BackedUpEeprom(const sb::File& f) { return EepromWith(BytesOf(f.lens), BytesOf(f.expert)); }

std::unique_ptr<emu::EmulatedAdapter> Attach(std::shared_ptr<emu::AdapterModel> model) {
    return std::make_unique<emu::EmulatedAdapter>(emu::AdapterOptions{}, std::move(model));
}

std::shared_ptr<emu::AdapterModel> ModelWith(const Bytes& eeprom) {
    auto m = std::make_shared<emu::AdapterModel>();
    m->set_boot_ver(0x0205);
    m->set_eeprom(0, eeprom);
    return m;
}

bool IsReport(const emu::TranscriptEntry& e) {
    return e.kind == Kind::FeatureSet || e.kind == Kind::FeatureGet || e.kind == Kind::Write;
}

struct Outcome {
    int status;
    std::string out, err;
};

class RestoreTest : public ::testing::Test {
protected:
    // The adapter lock of this test's own (another test process may hold its own).
    RestoreTest() : dir_("ramselq-restore") { SetEnv("XDG_RUNTIME_DIR", dir_.path().string()); }

    fs::path Store(const sb::File& f, const std::string& name = "backup.rqsettings") {
        const fs::path p = dir_.path() / name;
        WriteFile(p, &f, sizeof f);
        return p;
    }

    static Outcome Restore(const fs::path& file, bool yes = true, bool force = false, const std::string& answer = "") {
        std::FILE* in = ScratchFile();
        std::FILE* out = ScratchFile();
        std::FILE* err = ScratchFile();
        std::fputs(answer.c_str(), in);
        std::rewind(in);
        Outcome o;
        restore::Options opts;
        opts.file = file;
        opts.force = force;
        opts.yes = yes;
        o.status = restore::Run(opts, in, out, err);
        o.out = FileText(out);
        o.err = FileText(err);
        std::fclose(in);
        std::fclose(out);
        std::fclose(err);
        return o;
    }

    TempDir dir_;
};

TEST_F(RestoreTest, AfterAWipeEveryEntryComesBack) {
    const sb::File backup = UserBackup(6);
    const fs::path file = Store(backup);
    auto model = ModelWith(WipedEeprom());
    auto adapter = Attach(model);

    const Outcome o = Restore(file, /*yes=*/false, false, "y\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(model->eeprom(), BackedUpEeprom(backup)) << "lens table and expert settings as backed up, the rest as it was";
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(o.out.find("lens entry  " + std::to_string(i) + ": restored"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("expert settings: different (restored)"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("Restore? [y/N] "), std::string::npos);
    EXPECT_NE(o.err.find("Restored."), std::string::npos) << o.err;
    EXPECT_TRUE(model->refusals().empty());

    // Once more: the adapter holds the backup already; nothing is written.
    model->clear_transcript();
    const Outcome again = Restore(file);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(WriteCommands(*model), 0);
    EXPECT_NE(again.out.find("lens entry  0: kept (as in the backup)"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("expert settings: same"), std::string::npos) << again.out;
}

TEST_F(RestoreTest, TheBackupGoesBackAsSavedExceptEntriesDamagedInIt) {
    // The backup: entry 1 fails its check byte there; entry 2 has focus data.
    sb::Snapshot snap = UserSnapshot(4);
    snap.lens.lens[1].crc ^= 0x21;
    const sb::File backup = sb::Pack(snap, kSerial, kBootVer, kTime);
    // The adapter since: another lens in entry 1, entry 2's focus data
    // invalidated by an update, entry 3 gone.
    sa_eeprom_lens_info_tbl_t now = snap.lens;
    now.lens[1] = Lens(9);
    records::InvalidateFocus(now.lens[2]);
    now.lens[3] = records::EmptySlot();
    auto model = ModelWith(EepromWith(BytesOf(now), BytesOf(snap.expert)));
    auto adapter = Attach(model);

    const Outcome o = Restore(Store(backup));
    EXPECT_EQ(o.status, 0) << o.err;
    sa_eeprom_lens_info_tbl_t want = snap.lens;
    want.lens[1] = Lens(9);  // kept
    EXPECT_EQ(model->eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(want));
    EXPECT_NE(o.out.find("lens entry  0: kept (as in the backup)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("lens entry  1: kept: its check byte fails in the backup"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("lens entry  2: restored"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("lens entry  3: restored"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("expert settings: same"), std::string::npos) << o.out;
}

// --- refusals -------------------------------------------------------------------

struct Refusal {
    const char* name;
    // Sets up the bus; returns the adapters it attached.
    std::function<std::vector<std::unique_ptr<emu::EmulatedAdapter>>()> bus;
    std::function<void(Bytes&)> spoil_file;  // null: the sound backup
    std::string answer;                        // "": --yes
    const char* says;
    int status;  // exit_status: failed, not found, or nothing written by rule or choice
};

std::vector<std::unique_ptr<emu::EmulatedAdapter>> One(std::function<void(emu::AdapterModel&)> tweak = nullptr,
                                                      const char* serial = kSerial) {
    std::vector<std::unique_ptr<emu::EmulatedAdapter>> bus;
    auto m = ModelWith(EepromWith(Bytes(eeprom::kLensInfoSize, 0xFF), Bytes(eeprom::kExpertSize, 0xFF), serial));
    if (tweak) tweak(*m);
    bus.push_back(Attach(m));
    return bus;
}

const Refusal kRefusals[] = {
    {"serial mismatch", [] { return One(nullptr, "RQ1999000001"); }, nullptr, "",
     "the backup is of adapter RQ2026000777, this adapter is RQ1999000001; nothing was written",
     exit_status::kNothingWritten},
    {"damaged file", [] { return One(); }, [](Bytes& b) { b[300] ^= 0x04; }, "",
     "damaged backup: its checksum does not match; nothing was written", exit_status::kFailed},
    {"foreign file", [] { return One(); }, [](Bytes& b) { std::memcpy(b.data(), "%PDF-1.7", 8); }, "",
     "not a Ramsel-Q settings backup; nothing was written", exit_status::kFailed},
    {"no adapter", [] { return std::vector<std::unique_ptr<emu::EmulatedAdapter>>(); }, nullptr, "",
     "no Ramsel-Q adapter found", exit_status::kNotFound},
    {"two adapters",
     [] {
         auto bus = One();
         auto second = One();
         bus.push_back(std::move(second.front()));
         return bus;
     },
     nullptr, "",
     "2 adapters are connected: pick one with --serial SERIAL or --port LOCATION ('ramsel-q-update --list' shows "
     "the adapters connected); nothing was written",
     exit_status::kFailed},
    {"another model", [] { return One([](emu::AdapterModel& m) { m.set_product(6, false); }); }, nullptr, "",
     "this adapter is for Okanta, not Ramsel; nothing was written", exit_status::kNotFound},
    {"the Ramsel variant", [] { return One([](emu::AdapterModel& m) { m.set_product(5, true); }); }, nullptr, "",
     "this adapter is for Ramsel, not for Ramsel-Q; nothing was written", exit_status::kNotFound},
    {"a serial with an escape sequence, shown as printable text", [] { return One(); },
     [](Bytes& b) {
         sb::File f;
         std::memcpy(&f, b.data(), sizeof f);
         std::memcpy(f.serial, "RQ\x1b[2J\x1b]0;x\x07", 12);
         f.crc32 = sb::FileChecksum(f);
         std::memcpy(b.data(), &f, sizeof f);
     },
     "", "the backup is of adapter RQ?[2J?]0;x?, this adapter is RQ2026000777; nothing was written",
     exit_status::kNothingWritten},
    {"a backup of an erased lens table",
     [] { return One(); },
     [](Bytes& b) {
         sb::File f;
         std::memcpy(&f, b.data(), sizeof f);
         std::memset(&f.lens, 0xFF, sizeof f.lens);
         f.crc32 = sb::FileChecksum(f);
         std::memcpy(b.data(), &f, sizeof f);
     },
     "", "damaged backup: its lens table fails its tag or layout; nothing was written", exit_status::kFailed},
    // Every adapter whose damaged record this tool repaired carries the
    // defaults' serial: the serials matching tells nothing.
    {"a backup of one repaired adapter onto another", [] { return One(nullptr, sb::kUnknownSerial); },
     [](Bytes& b) {
         sb::File f;
         std::memcpy(&f, b.data(), sizeof f);
         std::memset(f.serial, 0, sizeof f.serial);
         std::memcpy(f.serial, sb::kUnknownSerial, std::strlen(sb::kUnknownSerial));
         f.crc32 = sb::FileChecksum(f);
         std::memcpy(b.data(), &f, sizeof f);
     },
     "",
     "the backup is of an adapter without a serial of its own (000000000000, as every adapter whose damaged record "
     "was repaired carries), so nothing tells that it is this one; nothing was written (--force restores it all the "
     "same)",
     exit_status::kNothingWritten},
    {"answered no", [] { return One(); }, nullptr, "n\n", "not restored; nothing was written", exit_status::kNothingWritten},
    {"no answer", [] { return One(); }, nullptr, "\n", "not restored; nothing was written", exit_status::kNothingWritten},
};

TEST_F(RestoreTest, EachRefusalSaysWhyAndWritesNothing) {
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        Bytes file = BytesOf(UserBackup());
        if (r.spoil_file) r.spoil_file(file);
        const fs::path p = dir_.path() / "refused.rqsettings";
        WriteFile(p, file.data(), file.size());
        auto bus = r.bus();
        std::vector<Bytes> before;
        for (auto& a : bus) before.push_back(a->model().eeprom());

        const Outcome o = Restore(p, r.answer.empty(), false, r.answer);
        EXPECT_EQ(o.status, r.status);
        EXPECT_EQ(o.err.rfind("ramsel-q-update: ", 0) == 0 || o.err.find("\nramsel-q-update: ") != std::string::npos,
                  true)
            << o.err;
        EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
        EXPECT_EQ((o.out + o.err).find_first_of("\x1b\x07"), std::string::npos) << "control bytes reached the terminal";
        for (std::size_t i = 0; i < bus.size(); ++i) {
            EXPECT_EQ(WriteCommands(bus[i]->model()), 0) << "adapter " << i;
            EXPECT_EQ(bus[i]->model().eeprom(), before[i]) << "adapter " << i;
        }
    }
}

// Another tool has the adapter (the window's update, another restore), or its
// lock cannot be taken: refused before the first report, so not a single one
// goes out; once the other tool is done, the same command goes through.
TEST_F(RestoreTest, WhileAnotherToolHasTheAdapterNothingIsSent) {
    const sb::File backup = UserBackup(4);
    const fs::path file = Store(backup);
    const std::string lock_dir = std::getenv("RAMSELQ_TEST_LOCK_DIR");
    struct Case {
        const char* name;
        // Holds what the case needs while the restore runs.
        std::function<std::unique_ptr<writer_lock::Lock>(const std::string& location)> other_tool;
        const char* says;
        int status;  // busy: try again later; no lock at all: failed
    };
    const Case cases[] = {
        {"another tool holds the lock",
         [](const std::string& location) {
             auto held = std::make_unique<writer_lock::Lock>();
             EXPECT_TRUE(held->Take(location)) << held->Why();
             return held;
         },
         "ramsel-q-update: Another Ramsel-Q tool is using the adapter: try again when it has finished.\n", 5},
        {"no place for the lock",
         [](const std::string&) {
             SetEnv("RAMSELQ_TEST_LOCK_DIR", "/nonexistent-ramselq-locks");
             return nullptr;
         },
         "ramsel-q-update: cannot lock: /nonexistent-ramselq-locks/ramsel-q-update-usb-1-", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = ModelWith(WipedEeprom());
        auto adapter = Attach(model);
        Outcome o;
        {
            const auto held = c.other_tool("1-" + std::to_string(adapter->port()));
            o = Restore(file);
        }
        SetEnv("RAMSELQ_TEST_LOCK_DIR", lock_dir);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        const auto wire = model->transcript();
        EXPECT_EQ(std::count_if(wire.begin(), wire.end(), IsReport), 0) << model->transcript_text().substr(0, 2000);
        EXPECT_EQ(model->eeprom(), WipedEeprom());

        EXPECT_EQ(Restore(file).status, 0);
        EXPECT_EQ(model->eeprom(), BackedUpEeprom(backup));
    }
}

// A backup of the older, ten-entry layout (the first update of such an
// adapter saves one before it upgrades the table) onto the adapter as it is
// now: entries 0-9 come back; the header of today's layout and entries
// 10-29, where lenses were stored since, stay as the adapter has them, and
// bytes behind the old table in the file are never written as entries.
TEST_F(RestoreTest, AnOlderLayoutComesBackInTodaysLayout) {
    struct Case {
        const char* name;
        uint8_t backup_count;  // layout 2
        uint8_t adapter_count;
        uint8_t count_after;
    };
    const Case cases[] = {
        {"all ten in use (bit 7) onto 13 in use", 0x85, 13, 13},
        {"eight in use onto three: the count covers the restored ones", 8, 3, 8},
        {"all thirty in use on the adapter stays so", 0x85, 0x80, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sb::Snapshot snap = UserSnapshot(10);
        snap.lens.ver = 2;
        snap.lens.count = c.backup_count;
        // Stale entries behind the old table that pass their check byte.
        for (int i = 10; i < 30; ++i) snap.lens.lens[i] = Lens(40 + i);
        const sb::File backup = sb::Pack(snap, kSerial, kBootVer, kTime);

        // The adapter since: its table upgraded, lenses stored in 10-12 and
        // 29, entries 0-9 lost.
        sa_eeprom_lens_info_tbl_t now = LensTable(0);
        now.count = c.adapter_count;
        for (int i : {10, 11, 12, 29}) now.lens[i] = Lens(60 + i);
        auto model = ModelWith(EepromWith(BytesOf(now), BytesOf(snap.expert)));
        auto adapter = Attach(model);

        const Outcome o = Restore(Store(backup));
        EXPECT_EQ(o.status, 0) << o.err;
        sa_eeprom_lens_info_tbl_t want = now;
        want.count = c.count_after;
        for (int i = 0; i < 10; ++i) want.lens[i] = snap.lens.lens[i];
        EXPECT_EQ(model->eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(want));
        EXPECT_NE(o.out.find("lens entry  9: restored"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("lens entry 10: kept (not in the backup)"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("lens entry 13"), std::string::npos) << o.out;
    }
}

// The adapter's table header is one the next update would re-initialise
// (erased, the usual reason to restore; a wrong tag; a layout newer than
// today's), which would take the restored entries with it: they get the
// header re-initialising writes, with a count that covers them, and the
// update that follows keeps every one. A backup of today's layout brings its
// own header.
TEST_F(RestoreTest, TheNextUpdateKeepsWhatARestoreBroughtOntoAnUnsoundHeader) {
    const auto erase = [](sa_eeprom_lens_info_tbl_t& t) { std::memset(&t, 0xFF, sizeof t); };
    struct Case {
        const char* name;
        uint16_t backup_ver;
        int backup_entries;
        uint8_t backup_count;
        std::function<void(sa_eeprom_lens_info_tbl_t&)> spoil;  // the adapter's table
        uint8_t count_after;
        const char* header_says;
    };
    const Case cases[] = {
        {"layout 2, all ten in use (bit 7), onto an erased table", 2, 10, 0x85, erase, 10, "renewed"},
        {"layout 2, seven in use, onto an erased table", 2, 7, 7, erase, 7, "renewed"},
        {"layout 2 onto a wrong tag", 2, 10, 0x85, [](sa_eeprom_lens_info_tbl_t& t) { t.sign ^= 0x0100; }, 10,
         "renewed"},
        {"layout 2 onto a newer layout word", 2, 10, 0x85, [](sa_eeprom_lens_info_tbl_t& t) { t.ver = 7; }, 10,
         "renewed"},
        {"today's layout onto an erased table", 3, 6, 6, erase, 6, "restored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sb::Snapshot snap = UserSnapshot(c.backup_entries);
        snap.lens.ver = c.backup_ver;
        snap.lens.count = c.backup_count;
        const sb::File backup = sb::Pack(snap, kSerial, kBootVer, kTime);
        // The adapter had lenses in 10-12 besides.
        sa_eeprom_lens_info_tbl_t now = LensTable(0);
        now.count = 13;
        for (int i : {10, 11, 12}) now.lens[i] = Lens(60 + i);
        c.spoil(now);
        auto model = ModelWith(EepromWith(BytesOf(now), BytesOf(snap.expert)));
        auto adapter = Attach(model);

        const Outcome o = Restore(Store(backup));
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(std::string("lens table header: ") + c.header_says), std::string::npos) << o.out;
        sa_eeprom_lens_info_tbl_t header = LensTable(0);
        header.count = c.count_after;
        Bytes want_header = BytesOf(header);
        want_header.resize(offsetof(sa_eeprom_lens_info_tbl_t, lens));
        EXPECT_EQ(model->eeprom(eeprom::kLensInfoAddr, offsetof(sa_eeprom_lens_info_tbl_t, lens)), want_header);
        const Bytes restored = model->eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize);

        terminal_jobs::Options update;
        update.yes = update.allow_older = update.reinstall = true;
        std::FILE* in = ScratchFile();
        std::FILE* out = ScratchFile();
        std::FILE* err = ScratchFile();
        const int updated = terminal_jobs::Update(update, in, out, err);
        const std::string said = FileText(err);
        std::fclose(in);
        std::fclose(out);
        std::fclose(err);
        ASSERT_EQ(updated, 0) << said;

        const Bytes kept = model->eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize);
        const auto after = records::As<sa_eeprom_lens_info_tbl_t>(kept);
        for (int i = 0; i < c.backup_entries; ++i)
            EXPECT_EQ(BytesOf(after.lens[i]), BytesOf(snap.lens.lens[i])) << "lens entry " << i << " lost";
        EXPECT_EQ(kept, restored) << "the update changed the restored table";
    }
}

TEST_F(RestoreTest, ForceRestoresOntoAnotherSerialAndKeepsItsRecord) {
    const sb::File backup = UserBackup(3);
    auto bus = One(nullptr, "RQ1999000001");
    const Bytes record = bus[0]->model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize);
    const Outcome o = Restore(Store(backup), true, /*force=*/true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(bus[0]->model().eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(backup.lens));
    EXPECT_EQ(bus[0]->model().eeprom(eeprom::kExpertAddr, eeprom::kExpertSize), BytesOf(backup.expert));
    EXPECT_EQ(bus[0]->model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize), record)
        << "the system record is never restored";
}

TEST_F(RestoreTest, AWriteThatFailsIsReportedAndTheRerunFinishes) {
    const sb::File backup = UserBackup(6);
    const fs::path file = Store(backup);
    auto model = ModelWith(WipedEeprom());
    auto adapter = Attach(model);
    emu::Faults f;
    f.write_fail = 1000;  // every data block of the lens table fails
    model->set_faults(f);
    const Outcome o = Restore(file);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("writing the lens table failed; run the same command again"), std::string::npos) << o.err;
    model->set_faults({});
    EXPECT_EQ(Restore(file).status, 0);
    EXPECT_EQ(model->eeprom(), BackedUpEeprom(backup));
}

TEST_F(RestoreTest, AReadBackThatDiffersIsAFailure) {
    const sb::File backup = UserBackup(6);
    auto model = ModelWith(WipedEeprom());
    auto adapter = Attach(model);
    // Once the table's last block is in, the adapter loses a byte of it: the
    // read-back after the commit pause sees it and the table goes out once
    // more; lost again, the restore fails.
    constexpr std::size_t kLensBlocks = (eeprom::kLensInfoSize + 63) / 64;
    Outcome o;
    {
        LogCapture log;
        auto lost = std::make_shared<std::atomic<int>>(0);
        model->set_exchange_hook([&model, lost] {
            const std::size_t writes = model->transcript_count(Kind::Write);
            if (writes != static_cast<std::size_t>(*lost + 1) * kLensBlocks) return;
            model->set_eeprom(eeprom::kLensInfoAddr + 6 + 22 * 3 + 4, {0x00});
            ++*lost;
        });
        o = Restore(Store(backup));
        model->set_exchange_hook(nullptr);
        EXPECT_EQ(*lost, 2);
        EXPECT_EQ(log.full_matching("lens table read back differs").size(), 2u);
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("ramsel-q-update: the lens table read back differs from the backup; run the same command "
                         "again to finish the restore"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("Restored."), std::string::npos);
}

// --- cut off --------------------------------------------------------------------

TEST_F(RestoreTest, ACutAtAnyReportIsFinishedByTheSameCommand) {
    const sb::File backup = UserBackup(7);
    const fs::path file = Store(backup);
    const Bytes want = BackedUpEeprom(backup);
    const fs::path state = dir_.path() / "adapter.state";

    std::size_t reports = 0;
    {
        auto model = ModelWith(WipedEeprom());
        model->set_latency(emu::Latency::UsbFullSpeed);
        auto adapter = Attach(model);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Restore(file).status, 0);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto wire = model->transcript();
        reports = static_cast<std::size_t>(std::count_if(wire.begin(), wire.end(), IsReport));
        // The lens table goes out as two commands, the expert record as one.
        ASSERT_EQ(WriteCommands(*model), 3);
        std::printf("[ restore time ] after a wipe, at USB full speed: %lld ms, %zu reports\n",
                    static_cast<long long>(took.count()), reports);
    }
    std::vector<std::string> problems;
    for (std::size_t cut = 1; cut <= reports; ++cut) {
        {
            auto model = ModelWith(WipedEeprom());
            emu::Faults f;
            f.remove_after_reports = static_cast<int>(cut) - 1;
            model->set_faults(f);
            auto adapter = Attach(model);
            const Outcome o = Restore(file);
            if (o.status == 0) problems.push_back("cut " + std::to_string(cut) + ": the cut restore said it was done");
            ASSERT_TRUE(model->save_state(state.string()));
        }
        auto kept = std::make_shared<emu::AdapterModel>();
        ASSERT_TRUE(kept->load_state(state.string()));
        auto adapter = Attach(kept);
        const Outcome o = Restore(file);
        if (o.status != 0) problems.push_back("cut " + std::to_string(cut) + ": the rerun: " + o.err);
        if (kept->eeprom() != want) problems.push_back("cut " + std::to_string(cut) + ": EEPROM not as backed up");
        for (const auto& r : kept->refusals()) problems.push_back("cut " + std::to_string(cut) + ": " + r.reason);
    }
    EXPECT_TRUE(problems.empty()) << reports << " cut points:\n" << ::testing::PrintToString(problems);
}

}  // namespace

namespace {

// --- what the plan says ---------------------------------------------------------

TEST_F(RestoreTest, ThePlanSaysRemovedForAnEntryTheBackupHoldsEmpty) {
    const sb::File backup = UserBackup(3);
    auto model = ModelWith(EepromWith(BytesOf(LensTable(5)), BytesOf(backup.expert)));
    auto adapter = Attach(model);
    const Outcome o = Restore(Store(backup));
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {"lens entry  2: kept (as in the backup)\n", "lens entry  3: removed (empty in the backup)\n",
                             "lens entry  4: removed (empty in the backup)\n"})
        EXPECT_NE(o.out.find(line), std::string::npos) << o.out;
    EXPECT_EQ(model->eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize), BytesOf(backup.lens));
}

// --- stopped --------------------------------------------------------------------

// A stop (Ctrl-C, SIGTERM) in the middle of either record: that record goes
// out whole and is read back, the next is not begun, the command says so and
// names the command that finishes it; the table it leaves is one the next
// update keeps entry for entry; the same command then finishes the restore.
TEST_F(RestoreTest, AStopInEitherRecordEndsAtTheNextSafePoint) {
    const sb::File backup = UserBackup(6);
    const fs::path file = Store(backup);
    struct Case {
        const char* name;
        size_t write;  // the data report (output report) at which the stop comes
        bool lens_written, expert_written;
    };
    const Case cases[] = {
        {"in the lens table", 5, true, false},
        {"in the expert settings", (eeprom::kLensInfoSize + 63) / 64 + 1, true, true},
    };
    for (const outside_stop::Stop& stop : outside_stop::JobStops()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stop.name) + ", " + c.name);
            auto model = ModelWith(WipedEeprom());
            auto adapter = Attach(model);
            Outcome stopped;
            {
                const outside_stop::Sender send;
                WhenSeen strike(*model, Kind::Write, c.write, [&send, &stop] { EXPECT_TRUE(send(stop)); });
                stopped = Restore(file);
                EXPECT_TRUE(strike.fired());
            }
            EXPECT_TRUE(outside_stop::DefaultIsBack(stop));
            const Bytes lens = model->eeprom(eeprom::kLensInfoAddr, eeprom::kLensInfoSize);
            const Bytes expert = model->eeprom(eeprom::kExpertAddr, eeprom::kExpertSize);
            if (c.expert_written) {
                // Stopped with nothing left but the last look: done as far as the adapter goes.
                EXPECT_EQ(expert, BytesOf(backup.expert));
            } else {
                EXPECT_EQ(stopped.status, exit_status::kFailed) << stopped.err;
                EXPECT_NE(stopped.err.find("stopped after the lens table was written, before the expert settings (no "
                                           "record is left half-written); run the same command again to finish the "
                                           "restore"),
                          std::string::npos)
                    << stopped.err;
                EXPECT_EQ(expert, Bytes(eeprom::kExpertSize, 0xFF)) << "the expert settings were begun";
            }
            ASSERT_EQ(lens, BytesOf(backup.lens)) << "the lens table is not whole";
            // The next update's lens check keeps every entry of such a table.
            sa_eeprom_lens_info_tbl_t kept = sa_eeprom_lens_info_all;
            std::memcpy(&sa_eeprom_lens_info_all, lens.data(), sizeof sa_eeprom_lens_info_all);
            EXPECT_EQ(sa_eeprom_lens_info_check(), 0) << "the next update would repair the table";
            sa_eeprom_lens_info_all = kept;

            const Outcome rerun = Restore(file);
            EXPECT_EQ(rerun.status, 0) << rerun.err;
            EXPECT_EQ(model->eeprom(), BackedUpEeprom(backup));
        }
    }
}

// Killed in the middle of a record (nothing is caught): the adapter keeps a
// lens entry torn in two; the same command mends it.
TEST_F(RestoreTest, ARecordTornByAKillIsFinishedByTheSameCommand) {
    const sb::File backup = UserBackup(6);
    const fs::path file = Store(backup);
    auto model = ModelWith(WipedEeprom());
    auto adapter = Attach(model);
    // What a kill after the first data blocks leaves: those blocks stored,
    // the rest of the table as it was.
    Bytes torn = WipedEeprom();
    const Bytes lens = BytesOf(backup.lens);
    std::copy(lens.begin(), lens.begin() + 2 * 64, torn.begin() + eeprom::kLensInfoAddr);
    model->set_eeprom(0, torn);
    const Outcome rerun = Restore(file);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(rerun.out.find("lens entry  5: restored"), std::string::npos) << rerun.out;
    EXPECT_EQ(model->eeprom(), BackedUpEeprom(backup));
}

}  // namespace
