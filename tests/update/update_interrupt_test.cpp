// An update cut off at any exchange. The adapter leaves the bus for good just
// before the chosen exchange of a run (Search, then Update FW), keeping what
// it had completed; its memory is saved and loaded into the adapter of a
// second run, as the emulator process does with its state file. That run's
// Search must tell the truth about the adapter, its Update FW must finish,
// and the adapter must end with the release installed and recorded and the
// user's data as it was. One sweep per start state: the release the adapter
// had (older, the same, newer with the downgrade answered Yes), what its
// application area held, and its bootloader, which together choose the path
// (updater, reboot, application; or the application only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/terminal/terminal_jobs.h"
#include "common/emulated_run.h"
#include "common/process.h"
#include "common/recording_reporter.h"
#include "quick_pauses.h"
#include "tools/fwcipher/fw_cipher.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;
using jobs::Status;

// Off the bus after a reboot for a short time; the tool's wait for it ends
// when it is back (QuickRebootWait).
constexpr auto kQuickAbsence = 50ms;
// The user's lens table fills all 30 entries. One is damaged and straddles
// the first two 64-byte blocks; two hold implausible focus data, which the
// update invalidates, and straddle blocks with their focus words on one side
// and their check byte on the other: a torn table write would show.
constexpr int kLensEntries = 30;
constexpr int kDamagedEntry = 2;
constexpr int kNoFocusEntries[] = {25, 28};
static_assert(6 + kDamagedEntry * 22 < 64 && 6 + (kDamagedEntry + 1) * 22 > 64);
static_assert(6 + 25 * 22 + 14 < 9 * 64 && 6 + 25 * 22 + 20 >= 9 * 64);
static_assert(6 + 28 * 22 + 14 < 10 * 64 && 6 + 28 * 22 + 20 >= 10 * 64);

bool IsExchange(const emu::TranscriptEntry& e) {
    return e.kind == Kind::FeatureSet || e.kind == Kind::FeatureGet || e.kind == Kind::Write;
}

// --- the adapter before the update ------------------------------------------

// A start state, one sweep each.
struct Cell {
    const char* name;
    uint32_t release;   // in the adapter's record
    bool app_in_flash;  // the application area already holds a complete application
    uint16_t boot_ver;
    // Every phase of the update with each block of the table write, or only
    // the phases whose record and flash differ between start states.
    bool every_phase;
    // What the adapter's own firmware does where it is free to (both runs).
    emu::Quirks quirks;
};

// Names the cell in test names and messages.
void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.name;
}

// The path the update takes: the bootloader is old, or a confirmed
// downgrade renews every bootloader but V2.5 itself.
bool RenewsBootloader(const Cell& c) {
    return c.boot_ver < SA_BUNDLE_BOOT_VER || (c.release > SA_TOOL_RELEASE_VER && c.boot_ver != SA_BUNDLE_BOOT_VER);
}

struct Start {
    Cell cell;
    sa_eeprom_sys_cfg_t record;
    Eeprom eeprom;
    // The EEPROM outside the system record as it must be after an update: the
    // damaged lens entry wiped, the implausible focus data invalidated, the
    // expert record in the current layout with the same settings, everything
    // else as it was.
    Eeprom expected;
};

Start StartFor(const Cell& cell) {
    sa_eeprom_lens_info_tbl_t lens = LensTable(kLensEntries);
    lens.lens[kDamagedEntry].crc ^= 0x5A;  // the update wipes it and writes the table back
    for (int i : kNoFocusEntries) records::SetFocusRange(lens.lens[i], 300);
    // A newer layout of the expert record: the update writes it back in the
    // current layout with every setting kept.
    const sa_eeprom_expert_t expert = Expert(0x08, 3, -7, 2);

    Start s{cell, UserSysCfg(cell.release), {}, {}};
    s.eeprom = UserEeprom(s.record, BytesOf(lens), BytesOf(expert));
    std::mt19937 random(20261214);
    Bytes speed(eeprom::kSpeedTableSize);
    for (auto& b : speed) b = static_cast<uint8_t>(random());
    s.eeprom.put(eeprom::kSpeedTableAddr, speed);

    s.expected = s.eeprom;
    lens.lens[kDamagedEntry] = records::EmptySlot();
    for (int i : kNoFocusEntries) records::InvalidateFocus(lens.lens[i]);
    s.expected.put(eeprom::kLensInfoAddr, BytesOf(lens));
    s.expected.put(eeprom::kExpertAddr, BytesOf(UserExpert()));
    return s;
}

std::unique_ptr<emu::EmulatedAdapter> Attach(std::shared_ptr<emu::AdapterModel> model) {
    emu::AdapterOptions options;
    options.absence = kQuickAbsence;
    return std::make_unique<emu::EmulatedAdapter>(options, std::move(model));
}

std::shared_ptr<emu::AdapterModel> FreshModel(const Start& s) {
    auto model = std::make_shared<emu::AdapterModel>();
    model->set_quirks(s.cell.quirks);
    model->set_boot_ver(s.cell.boot_ver);
    model->set_eeprom(0, s.eeprom.bytes);
    if (s.cell.app_in_flash) {
        Bytes plain(fw_AesImage_size);
        fwcipher::decipher(fw_AesImage, 0, fw_AesImage_size, plain.data());
        model->set_flash_plain(0, plain);
    }
    return model;
}

bool ApplicationInFlash(const emu::AdapterModel& m) {
    const Bytes flash = m.flash_plain();
    return flash.size() >= fw_AesImage_size && fwcipher::checksum(flash.data(), fw_AesImage_size) == fw_AesImage_chksum;
}

sa_eeprom_sys_cfg_t RecordOf(const emu::AdapterModel& m) {
    return records::As<sa_eeprom_sys_cfg_t>(m.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize));
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// What is wrong with the adapter after the second run.
// Sets *lost when the user's data outside the system record is not as it
// must be.
std::vector<std::string> FinalProblems(const emu::AdapterModel& m, const Start& s, bool* lost = nullptr) {
    std::vector<std::string> p;
    const auto want = [&p](bool ok, const std::string& what) {
        if (!ok) p.push_back(what);
    };
    const sa_eeprom_sys_cfg_t r = RecordOf(m);
    want(r.sign == SA_EEPROM_SYS_CFG_SIGN && r.length == SA_EEPROM_SYS_CFG_LENGTH &&
             r.crc == eeprom::record_sum(&r, sizeof r, r.length),
         "record not sound");
    want(r.release_ver == SA_TOOL_RELEASE_VER, "release_ver " + Hex(r.release_ver));
    want(r.app_ver == SA_TOOL_APP_VER, "app_ver " + Hex(r.app_ver));
    want(r.fw_state == 4, "fw_state " + std::to_string(r.fw_state));
    want(r.app_sectors == 45, "app_sectors " + std::to_string(r.app_sectors));
    want((r.flags & 0x03) == 0, "flags " + Hex(r.flags));
    want(r.app_chksum == fw_AesImage_chksum, "app_chksum " + Hex(r.app_chksum));
    // The bootloader is renewed (in one run or the other) exactly when the
    // update's path renews it, a resumed downgrade included.
    const bool renewed = RenewsBootloader(s.cell);
    const uint32_t boot_chksum = renewed ? boot_AesImage_chksum : s.record.boot_chksum;
    want(r.boot_chksum == boot_chksum, "boot_chksum " + Hex(r.boot_chksum));
    want(std::string(r.serial) == kSerial, "serial " + std::string(r.serial, strnlen(r.serial, sizeof r.serial)));
    const uint16_t boot_ver = renewed ? SA_BUNDLE_BOOT_VER : s.cell.boot_ver;
    want(m.config().bootVer == boot_ver, "bootVer " + Hex(m.config().bootVer));
    want(ApplicationInFlash(m), "application not in flash");

    const size_t record_problems = p.size();
    const Bytes now = m.eeprom();
    const auto same = [&](unsigned addr, unsigned len) {
        return std::equal(now.begin() + addr, now.begin() + addr + len, s.expected.bytes.begin() + addr);
    };
    for (int i = 0; i < kLensEntries; ++i)
        want(same(eeprom::kLensInfoAddr + 6 + 22 * i, 22),
             i == kDamagedEntry ? "damaged lens entry not wiped" : "lens entry " + std::to_string(i) + " changed");
    want(same(eeprom::kLensInfoAddr, 6), "lens table header changed");
    want(same(eeprom::kSpeedTableAddr, eeprom::kSpeedTableSize), "speed table changed");
    want(same(eeprom::kExpertAddr, eeprom::kExpertSize), "expert settings not as before in the current layout");
    // Nothing else outside the system record moved.
    want(same(0, eeprom::kSysCfgAddr) && same(eeprom::kEnd, emu::kEepromSize - eeprom::kEnd),
         "EEPROM outside the records changed");
    if (lost && p.size() > record_problems) *lost = true;
    return p;
}

// --- the reference run and its cut points -----------------------------------

// One exchange of the reference run: the operation its command began, and
// which of that command's data exchanges it is (0: the command itself).
struct ExchangeName {
    std::string op;
    size_t item = 0;
    size_t items = 0;
    std::string text() const {  // "record write: block 1/1", "checksum: command"
        if (item == 0) return op + ": command";
        return op + (writes ? ": block " : ": reply ") + std::to_string(item) + "/" + std::to_string(items);
    }
    bool writes = false;
};

struct Reference {
    std::vector<ExchangeName> exchanges;  // in order
    size_t update_from = 0;               // index of the update's first exchange
};

// Names every exchange by the command it belongs to.
std::vector<ExchangeName> NameExchanges(const std::vector<emu::TranscriptEntry>& wire) {
    namespace w = emu::wire;
    namespace m = emu::wire::memory;
    std::vector<ExchangeName> names;
    ExchangeName current{"?"};
    for (const auto& e : wire) {
        if (!IsExchange(e)) continue;
        if (e.kind != Kind::FeatureSet) {
            ++current.item;
            current.writes = e.kind == Kind::Write;
            names.push_back(current);
            continue;
        }
        const uint8_t code = e.bytes.size() > w::kOffCode ? e.bytes[w::kOffCode] : 0;
        current = {"?", 0, 1};
        if (code == w::get_config::kCode) {
            current.op = "configuration";
        } else if (code == w::checksum::kCode) {
            current.op = "checksum";
        } else if (code == w::reboot::kCode) {
            current = {"reboot", 0, 0};
        } else if (code == m::kCode) {
            const uint32_t addr = U32(e.bytes, m::kOffAddress);
            const uint32_t count = U32(e.bytes, m::kOffCount);
            if (e.bytes[m::kOffTarget] == m::kTargetFlash) {
                current.op = count == 4 ? "updater image" : count == 25 ? "application image" : "image";
                current.items = w::flash::bytes_for_sectors(count) / w::kBlockLen;
            } else {
                current.op = addr < eeprom::kLensInfoAddr + eeprom::kLensInfoSize ? "lens"
                             : addr == eeprom::kExpertAddr ? "expert"
                             : addr == eeprom::kSysCfgAddr ? "record"
                                                           : "eeprom@" + std::to_string(addr);
                current.op += e.bytes[m::kOffMode] == m::kModeWrite ? " write" : " read";
                current.items = (count + w::kBlockLen - 1) / w::kBlockLen;
            }
        }
        names.push_back(current);
    }
    return names;
}

// Cut points (1-based exchanges, cut just before). Every phase: every
// command of the update, its first, middle and last data exchange and every
// block of the lens table write, a few in the search. Otherwise only where
// the start states differ: each command up to the first read of the record
// repairs (after the images) and the images' first, middle and last blocks, and the search's
// record read. Both end with one past the last exchange: the run completes,
// the second one updates again.
std::vector<size_t> CutPoints(const Reference& ref, bool every_phase) {
    std::set<size_t> cuts;
    const size_t n = ref.exchanges.size();
    // The record repairs begin with the first lens read after an image: the
    // backup's reads at the update's start are not part of them.
    bool imaged = false;
    bool repairs = false;
    for (size_t i = ref.update_from; i < n; ++i) {
        const ExchangeName& x = ref.exchanges[i];
        const bool image = x.op.find("image") != std::string::npos;
        imaged = imaged || image;
        if (imaged && x.op == "lens read") repairs = true;
        const bool ends = x.item == 0 || (image && (x.item == 1 || x.item == x.items / 2 || x.item == x.items));
        if (every_phase ? ends || x.item == 1 || x.item == x.items || x.op == "lens write" : ends && !repairs)
            cuts.insert(i + 1);
        if (!every_phase && repairs && x.item == 0 && x.op == "lens read") cuts.insert(i + 1);
    }
    for (size_t i = 0; i < ref.update_from; ++i)
        if (ref.exchanges[i].op == "record read" && ref.exchanges[i].item == 0) cuts.insert(i + 1);
    if (every_phase) {
        // The search: its first exchange, the middle of the link test.
        cuts.insert(1);
        cuts.insert(ref.update_from / 2);
    }
    cuts.insert(n + 1);
    return {cuts.begin(), cuts.end()};
}

// A cut point named by its phase, so that it can be found again in a run
// whose exchanges differ from the reference's (a resumed update).
struct CutAt {
    std::string op;   // "record write", "reboot", "updater image", ...
    int nth = 1;      // which of the update's commands of that name
    bool middle = false;  // its middle data exchange instead of the command
    std::string text() const {
        return op + (nth > 1 ? " #" + std::to_string(nth) : "") + (middle ? ": middle" : ": command");
    }
};

// The 1-based cut point of `at` among the update's exchanges; 0 when the
// update has no such phase.
size_t Resolve(const Reference& ref, const CutAt& at) {
    int seen = 0;
    for (size_t i = ref.update_from; i < ref.exchanges.size(); ++i) {
        const ExchangeName& x = ref.exchanges[i];
        if (x.op != at.op || x.item != 0 || ++seen != at.nth) continue;
        return i + 1 + (at.middle ? std::max<size_t>(x.items / 2, 1) : 0);
    }
    return 0;
}

// --- one cut ------------------------------------------------------------------

struct Row {
    size_t cut;
    std::string at;
    std::string first;   // status after the first run
    std::string search;  // the second run's Search: status, hint
    std::string second;  // status after the second run's Update FW
    std::vector<std::string> problems;
    bool false_newest = false;
    bool lost = false;
};

std::string Shown(const std::string& status, const jobs::Hint& hint) {
    return "\"" + status + "\"" + (hint.kind == jobs::Hint::Kind::Empty ? "" : std::string(" + ") + jobs::NameOf(hint.kind));
}

class InterruptSweep : public ::testing::TestWithParam<Cell> {
protected:
    void SetUp() override {
        state_ = std::filesystem::temp_directory_path() /
                 ("ramselq-interrupt-" + std::to_string(ProcessId()) + ".state");
    }
    void TearDown() override { std::filesystem::remove(state_); }

    // One run of the program against an adapter holding `model`'s memory; a
    // downgrade question is answered Yes.
    struct Run {
        explicit Run(std::shared_ptr<emu::AdapterModel> m) : model(std::move(m)), adapter(Attach(model)) {}
        std::shared_ptr<emu::AdapterModel> model;
        std::unique_ptr<emu::EmulatedAdapter> adapter;
        QuickRebootWait reboot_wait{adapter.get()};
        RecordingReporter r{true};
    };

    Reference RunReference(const Start& s) {
        Reference ref;
        Run run(FreshModel(s));
        const auto& model = run.model;
        recording::Search(run.r);
        const auto searched = model->transcript();
        ref.update_from = static_cast<size_t>(std::count_if(searched.begin(), searched.end(), IsExchange));
        EXPECT_EQ(recording::Update(run.r), 0);
        EXPECT_TRUE(run.r.Done()) << run.r.StatusText();
        EXPECT_TRUE(model->refusals().empty()) << model->transcript_text();
        EXPECT_EQ(run.r.Count(RecordingReporter::What::AskDowngrade), s.cell.release > SA_TOOL_RELEASE_VER ? 1u : 0u);
        EXPECT_TRUE(run.r.Notices().empty());
        const auto problems = FinalProblems(*model, s);
        EXPECT_TRUE(problems.empty()) << "the reference update itself: " << ::testing::PrintToString(problems);
        ref.exchanges = NameExchanges(model->transcript());
        return ref;
    }

    // The update of one run against the adapter kept in state_, cut just
    // before exchange `cut` (0: not cut); state_ then holds what it kept.
    // The exchanges of a run that is not cut are named in *names.
    bool RunKept(size_t cut, Reference* names, std::vector<std::string>& problems, const std::string& which) {
        auto model = std::make_shared<emu::AdapterModel>();
        if (!model->load_state(state_.string())) {
            problems.push_back(which + ": state not loaded");
            return false;
        }
        if (cut > 0) {
            emu::Faults cut_off;
            cut_off.remove_after_reports = static_cast<int>(cut) - 1;
            model->set_faults(cut_off);
        }
        Run run(model);
        recording::Search(run.r);
        const auto searched = model->transcript();
        if (!run.r.UpdateOffered()) {
            problems.push_back(which + ": Update FW not offered");
            return false;
        }
        recording::Update(run.r);
        if (names) {
            names->update_from = static_cast<size_t>(std::count_if(searched.begin(), searched.end(), IsExchange));
            names->exchanges = NameExchanges(model->transcript());
            return true;
        }
        for (const auto& r : model->refusals()) problems.push_back(which + ": adapter refused a report: " + r.reason);
        if (!model->save_state(state_.string())) problems.push_back(which + ": state not saved");
        return true;
    }

    // then: a second cut, in the update of the run that resumes the first.
    Row RunCut(const Start& s, const Reference& ref, size_t cut, const CutAt* then = nullptr) {
        const size_t n = ref.exchanges.size();
        Row row{cut, cut <= n ? ref.exchanges[cut - 1].text() : "(none: the run completes)", "", "", "", {}};
        if (cut > ref.update_from && cut <= n) row.at = "update: " + row.at;
        bool app_written = false;
        {
            auto model = FreshModel(s);
            emu::Faults cut_off;
            cut_off.remove_after_reports = static_cast<int>(cut) - 1;
            model->set_faults(cut_off);
            Run first(model);
            recording::Search(first.r);
            if (first.r.UpdateOffered()) recording::Update(first.r);
            row.first = first.r.StatusText();
            for (const auto& r : model->refusals())
                row.problems.push_back("first run: adapter refused a report: " + r.reason);
            app_written = ApplicationInFlash(*model);
            if (!model->save_state(state_.string())) row.problems.push_back("state not saved");
        }
        if (then) {
            // The resumed update's own exchanges name the second cut.
            row.at += ", then " + then->text();
            Reference resumed;
            if (!RunKept(0, &resumed, row.problems, "resumed run (reference)")) return row;
            const size_t second_cut = Resolve(resumed, *then);
            if (second_cut == 0) {
                row.problems.push_back("the resumed update has no phase " + then->text());
                return row;
            }
            if (!RunKept(second_cut, nullptr, row.problems, "resumed run")) return row;
            auto kept = std::make_shared<emu::AdapterModel>();
            app_written = kept->load_state(state_.string()) && ApplicationInFlash(*kept);
        }

        // The next run: the adapter is back on the bus with what it kept.
        auto kept = std::make_shared<emu::AdapterModel>();
        if (!kept->load_state(state_.string())) {
            row.problems.push_back("state not loaded");
            return row;
        }
        kept->set_quirks(s.cell.quirks);
        const sa_eeprom_sys_cfg_t rec = RecordOf(*kept);
        Run second(kept);
        emu::AdapterModel& model = *second.model;
        RecordingReporter& r = second.r;
        Hint hint_asked;  // the hint given when the question came
        r.on_call = [&](const recording::Call& call) {
            if (call.what == RecordingReporter::What::AskDowngrade) hint_asked = r.LastHint();
        };
        recording::Search(r);
        r.on_call = nullptr;
        const Hint hint = r.LastHint();
        row.search = Shown(r.StatusText(), hint);
        const auto status = r.LastStatus();
        if ((status == Status::SameRelease || status == Status::AdapterNewer) && !app_written) {
            row.false_newest = true;
            row.problems.push_back("Search says the firmware is newest, but the application is not written");
        }
        const bool unfinished = (rec.flags & 0x03) != 0 || rec.fw_state == 2;
        if (unfinished && hint.kind != Hint::Kind::Unfinished)
            row.problems.push_back("the record shows an unfinished update, the hint does not say so");
        if (!unfinished && hint.kind != Hint::Kind::Empty)
            row.problems.push_back(std::string("hint ") + jobs::NameOf(hint.kind));
        for (const jobs::Notice& notice : r.Notices())
            row.problems.push_back("notice " + std::to_string(static_cast<int>(notice.kind)));
        if (r.Count(RecordingReporter::What::AskDowngrade) > 0) {
            if (rec.release_ver <= SA_TOOL_RELEASE_VER)
                row.problems.push_back("asked about a downgrade, the record holds release " + Hex(rec.release_ver));
            else if (unfinished && hint_asked.kind != Hint::Kind::Unfinished)
                row.problems.push_back("asked without the unfinished-update hint");
        }
        if (!r.UpdateOffered()) {
            row.problems.push_back("Update FW not offered");
            return row;
        }
        r.Forget();
        recording::Update(r);
        row.second = r.StatusText();
        if (!r.Done()) row.problems.push_back("second run ended \"" + row.second + "\"");
        for (const auto& refusal : model.refusals())
            row.problems.push_back("adapter refused a report: " + refusal.reason);
        for (auto& p : FinalProblems(model, s, &row.lost)) row.problems.push_back(std::move(p));
        return row;
    }

    void Sweep(const Cell& cell) {
        const Start s = StartFor(cell);
        const Reference ref = RunReference(s);
        ASSERT_FALSE(HasFailure());
        const std::vector<size_t> cuts = CutPoints(ref, cell.every_phase);

        const auto started = std::chrono::steady_clock::now();
        std::vector<Row> rows;
        for (size_t cut : cuts) rows.push_back(RunCut(s, ref, cut));
        const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        std::ostringstream table;
        size_t failed = 0, false_newest = 0, lost = 0;
        for (const Row& r : rows) {
            failed += !r.problems.empty();
            false_newest += r.false_newest;
            lost += r.lost;
        }
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s (%s path): %zu cut points over %zu exchanges (update from %zu), %zu recovered, "
                      "%zu false \"newest\", %zu with data lost, %.1f s\n",
                      cell.name, RenewsBootloader(cell) ? "bootloader" : "application", cuts.size(),
                      ref.exchanges.size(), ref.update_from + 1, cuts.size() - failed, false_newest, lost, secs);
        table << line;
        std::snprintf(line, sizeof line, "%6s  %-40s %-30s %-36s %-13s %s\n", "cut", "just before", "first run",
                      "second Search", "second run", "problems");
        table << line;
        for (const Row& r : rows) {
            std::string problems;
            for (const auto& p : r.problems) problems += (problems.empty() ? "" : "; ") + p;
            std::snprintf(line, sizeof line, "%6zu  %-40s %-30s %-36s %-13s %s\n", r.cut, r.at.c_str(),
                          ("\"" + r.first + "\"").c_str(), r.search.c_str(), r.second.c_str(),
                          problems.empty() ? "ok" : problems.c_str());
            table << line;
        }
        std::printf("%s", table.str().c_str());
        EXPECT_EQ(failed, 0u) << failed << " cut points did not recover:\n" << table.str();
    }

    std::filesystem::path state_;
};

TEST_P(InterruptSweep, RecoversFromACutAnywhere) {
    Sweep(GetParam());
}

// The two paths swept at every phase from a fresh adapter, then the other
// start states at the phases where they differ.
const Cell kCells[] = {
    {"Older_EmptyArea_Boot0204", kOlderRelease, false, 0x0204, true, {}},
    {"Older_EmptyArea_Boot0205", kOlderRelease, false, 0x0205, true, {}},
    {"Older_CompleteApp_Boot0206", kOlderRelease, true, 0x0206, false, {}},
    {"Same_CompleteApp_Boot0204", SA_TOOL_RELEASE_VER, true, 0x0204, false, {}},
    {"Same_CompleteApp_Boot0205", SA_TOOL_RELEASE_VER, true, 0x0205, false, {}},
    {"Same_CompleteApp_Boot0206", SA_TOOL_RELEASE_VER, true, 0x0206, false, {}},
    {"NewerYes_CompleteApp_Boot0204", kNewerRelease, true, 0x0204, false, {}},
    {"NewerYes_CompleteApp_Boot0205", kNewerRelease, true, 0x0205, false, {}},
    {"NewerYes_CompleteApp_Boot0206", kNewerRelease, true, 0x0206, false, {}},
};

INSTANTIATE_TEST_SUITE_P(StartStates, InterruptSweep, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<Cell>& info) { return std::string(info.param.name); });

// The two paths once more against an adapter that clears its own install
// request at the reboot, stores a short block's filler and needs 20 ms to
// commit an EEPROM write, ignoring commands meanwhile.
constexpr emu::Quirks kFreeAdapter{
    .clears_install_request = true, .rewrites_fw_state = -1, .stores_filler = true, .commit_time = 20ms};
const Cell kFreeAdapterCells[] = {
    {"Older_EmptyArea_Boot0204", kOlderRelease, false, 0x0204, true, kFreeAdapter},
    {"Older_EmptyArea_Boot0205", kOlderRelease, false, 0x0205, true, kFreeAdapter},
};

INSTANTIATE_TEST_SUITE_P(FreeAdapter, InterruptSweep, ::testing::ValuesIn(kFreeAdapterCells),
                         [](const ::testing::TestParamInfo<Cell>& info) { return std::string(info.param.name); });

// Cut twice: the first update cut at one phase, the update that resumes it
// cut at another, then a third run that must tell the truth and finish on
// the path the start state chose. The downgrade from V2.6 must come back to
// the bootloader step after any such pair (its record keeps the newer
// release until the record after the reboot).
struct CutPair {
    CutAt first, then;
};

class InterruptTwice : public InterruptSweep {};

TEST_F(InterruptTwice, RecoversFromTwoCutsInARow) {
    const CutAt mark{"record write", 1}, asked{"record write", 2}, reboot{"reboot"};
    const CutAt updater_middle{"updater image", 1, true}, app_middle{"application image", 1, true};
    const CutPair pairs[] = {
        {reboot, updater_middle},  {asked, reboot},       {reboot, reboot},
        {updater_middle, updater_middle}, {mark, asked}, {updater_middle, app_middle},
    };
    const Cell cells[] = {
        {"NewerYes_CompleteApp_Boot0206", kNewerRelease, true, 0x0206, false, {}},
        {"Older_EmptyArea_Boot0204", kOlderRelease, false, 0x0204, false, {}},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        const Start s = StartFor(cell);
        const Reference ref = RunReference(s);
        ASSERT_FALSE(HasFailure());
        std::ostringstream table;
        size_t failed = 0;
        for (const CutPair& p : pairs) {
            const size_t cut = Resolve(ref, p.first);
            ASSERT_NE(cut, 0u) << p.first.text();
            Row r = RunCut(s, ref, cut, &p.then);
            r.at = p.first.text() + r.at.substr(r.at.find(", then"));
            std::string problems;
            for (const auto& x : r.problems) problems += (problems.empty() ? "" : "; ") + x;
            failed += !r.problems.empty();
            char line[512];
            std::snprintf(line, sizeof line, "%-55s %-36s %-13s %s\n", r.at.c_str(), r.search.c_str(),
                          r.second.c_str(), problems.empty() ? "ok" : problems.c_str());
            table << line;
        }
        std::printf("%s (%s path), two cuts:\n%s", cell.name, RenewsBootloader(cell) ? "bootloader" : "application",
                    table.str().c_str());
        EXPECT_EQ(failed, 0u) << table.str();
    }
}

// --- the same cuts, driven from a terminal ---------------------------------------

// What one terminal command printed, and its exit status.
struct Said {
    int status = -1;
    std::string out, err;
};

// --search or --update against an adapter holding `model`'s memory.
Said Terminal(std::shared_ptr<emu::AdapterModel> model, bool update, terminal_jobs::Options o) {
    auto adapter = Attach(std::move(model));
    QuickRebootWait reboot_wait(adapter.get());
    std::FILE* in = ScratchFile();
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    Said said;
    said.status = update ? terminal_jobs::Update(o, in, out, err) : terminal_jobs::Search(o, out, err);
    std::fclose(in);
    said.out = FileText(out);
    said.err = FileText(err);
    std::fclose(out);
    std::fclose(err);
    return said;
}

// The update cut at the phases of the sweep, but each run is the terminal's
// --update --yes (it shares the jobs, so the phases suffice): the cut run
// ends 1, the next --search tells the truth (JSON), and the next --update
// --yes finishes with everything in place. --allow-older and --reinstall
// stand in for the Yes to an offered update that the sweep's runs give.
class InterruptTerminal : public InterruptSweep {};

TEST_F(InterruptTerminal, UpdateYesRecoversFromACutAtEachPhase) {
    const Cell cell{"Older_EmptyArea_Boot0204", kOlderRelease, false, 0x0204, false, {}};
    const Start s = StartFor(cell);
    const Reference ref = RunReference(s);
    ASSERT_FALSE(HasFailure());
    const std::vector<size_t> cuts = CutPoints(ref, false);
    terminal_jobs::Options yes;
    yes.yes = yes.allow_older = yes.reinstall = true;
    terminal_jobs::Options search;
    search.json = true;

    std::ostringstream table;
    size_t failed = 0;
    for (size_t cut : cuts) {
        std::vector<std::string> problems;
        auto model = FreshModel(s);
        emu::Faults cut_off;
        cut_off.remove_after_reports = static_cast<int>(cut) - 1;
        model->set_faults(cut_off);
        const Said first = Terminal(model, true, yes);
        const bool completes = cut > ref.exchanges.size();
        if (first.status != (completes ? 0 : 1))
            problems.push_back("the cut run ended " + std::to_string(first.status));
        for (const auto& r : model->refusals()) problems.push_back("first run: adapter refused a report: " + r.reason);
        const bool app_written = ApplicationInFlash(*model);
        if (!model->save_state(state_.string())) problems.push_back("state not saved");

        const auto kept = [&] {
            auto m = std::make_shared<emu::AdapterModel>();
            if (!m->load_state(state_.string())) problems.push_back("state not loaded");
            return m;
        };
        const Said looked = Terminal(kept(), false, search);
        const nlohmann::json j = nlohmann::json::parse(looked.out, nullptr, false);
        std::string seen = "(no JSON)";
        if (looked.status != 0 || j.is_discarded() || !j.contains("update")) {
            problems.push_back("--search did not read the adapter: " + looked.err);
        } else {
            seen = j["status"].get<std::string>() + (j["unfinished"] == true ? " + unfinished" : "");
            if (j["update"]["same_release"] == true && !app_written) {
                problems.push_back("--search says the release is installed, but the application is not written");
            }
            if (j["update"]["offered"] != true && j["update"]["adapter_newer"] != true)
                problems.push_back("--search offers no update");
        }
        auto model2 = kept();
        const Said second = Terminal(model2, true, yes);
        if (second.status != 0) problems.push_back("the next --update --yes ended " + std::to_string(second.status) +
                                                   ": " + second.err);
        for (const auto& r : model2->refusals()) problems.push_back("adapter refused a report: " + r.reason);
        for (auto& p : FinalProblems(*model2, s)) problems.push_back(std::move(p));

        failed += !problems.empty();
        std::string said;
        for (const auto& p : problems) said += (said.empty() ? "" : "; ") + p;
        const std::string at = cut <= ref.exchanges.size() ? ref.exchanges[cut - 1].text() : "(none)";
        char line[512];
        std::snprintf(line, sizeof line, "%6zu  %-40s exit %d  %-45s %s\n", cut, at.c_str(), first.status,
                      seen.c_str(), said.empty() ? "ok" : said.c_str());
        table << line;
    }
    std::printf("%s through --update --yes: %zu cut points, %zu recovered\n%s", cell.name, cuts.size(),
                cuts.size() - failed, table.str().c_str());
    EXPECT_EQ(failed, 0u) << table.str();
}

}  // namespace
