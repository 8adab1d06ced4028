// The terminal's --search and --update against the emulated adapter, without
// a display: what they print (lines and JSON) for each kind of adapter, that
// a search and every refusal write nothing, both update paths, the question,
// a stop from outside in the middle of the application image and the update
// that completes it, and the progress output in a file. What needs a
// pseudo-terminal, a FIFO or a signal in a read: terminal_posix_test.cpp.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "app/terminal/exit_status.h"
#include "app/terminal/terminal_jobs.h"
#include "backup/backup_test_util.h"
#include "terminal/outside_stop.h"
#include "terminal/terminal_fixture.h"
#include "terminal/terminal_runs.h"
#include "common/emulated_run.h"
#include "common/env_var.h"
#include "common/write_commands.h"
#include "common/when_seen.h"
#include "emulator/emulated_adapter.h"
#include "emulator/wire.h"
#include "firmware/images.h"
#include "firmware/release.h"

namespace {

using namespace backup_test;
using namespace terminal_test;
using json = nlohmann::json;
using Kind = emu::TranscriptEntry::Kind;

// --- --search ------------------------------------------------------------------

struct SearchCase {
    const char* name;
    std::function<std::shared_ptr<emu::AdapterModel>()> adapter;  // null: none plugged in
    int status;
    std::vector<std::string> out_lines;  // each must be a whole line of the output
    std::string err_part;                // must be in stderr ("" : stderr empty)
    std::function<void(const json&)> check_json;
    bool nothing_sent = false;  // not one report reached the adapter
};

// An adapter of the older release whose report descriptor declares reports.
std::shared_ptr<emu::AdapterModel> WithReports(const emu::Reports& reports) {
    auto m = Model(0x0205, kOlder);
    m->set_reports(reports);
    return m;
}

TEST(TerminalSearch, ShowsWhatTheWindowWouldAndWritesNothing) {
    const std::string release = sa_release_text(SA_TOOL_RELEASE_VER);
    const SearchCase cases[] = {
        {"older, old bootloader", [] { return Model(0x0204, kOlder); }, 0,
         {"Model:      Torva Ramsel-Q", "Release:    " + sa_release_text(kOlder), "Serial:     RQ2026000777",
          "Bootloader: V2.4", "Update:     bootloader-updater and application (6 steps) to release " + release},
         "",
         [](const json& j) {
             EXPECT_EQ(j["found"], true);
             EXPECT_EQ(j["update"]["parts"], json({"bootloader-updater", "application"}));
             EXPECT_EQ(j["update"]["steps"], 6);
             EXPECT_EQ(j["update"]["offered"], true);
             EXPECT_EQ(j["status"], "");
         }},
        {"older, current bootloader", [] { return Model(0x0205, kOlder); }, 0,
         {"Bootloader: V2.5", "Update:     application (2 steps) to release " + release}, "",
         [](const json& j) {
             EXPECT_EQ(j["update"]["parts"], json({"application"}));
             EXPECT_EQ(j["update"]["same_release"], false);
         }},
        {"this release", [] { return Model(0x0205, SA_TOOL_RELEASE_VER); }, 0,
         {"Status:     Firmware is newest: this release is installed (--update --reinstall writes it again)",
          "Update:     application (2 steps) to release " + release + " (already installed: --update --reinstall)"},
         "",
         [](const json& j) {
             EXPECT_EQ(j["status"], "Firmware is newest: this release is installed (--update --reinstall writes it again)");
             EXPECT_EQ(j["update"]["same_release"], true);
         }},
        {"newer release", [] { return Model(0x0205, kNewer); }, 0,
         {"Status:     Firmware is newest",
          "Update:     none: the adapter's release " + sa_release_text(kNewer) + " is newer than " + release +
              " (--update --allow-older installs " + release + ")"},
         "",
         [](const json& j) {
             EXPECT_EQ(j["update"]["adapter_newer"], true);
             EXPECT_EQ(j["update"]["offered"], false);
             EXPECT_EQ(j["update"]["steps"], 0);
         }},
        {"damaged record",
         [] {
             Bytes rec = BytesOf(UserSysCfg(kSerial, kOlder));
             rec[2] ^= 0x55;  // the record's sum
             return Model(0x0204, rec);
         },
         0, {"Release:    " + release + " (system record damaged: defaults shown)", "Serial:     000000000000"},
         "System Informations was corrupted, need to update again",
         [](const json& j) {
             EXPECT_EQ(j["record_sound"], false);
             EXPECT_EQ(j["serial"], "000000000000");
             EXPECT_EQ(j["update"]["offered"], true);
         }},
        {"another model",
         [] {
             auto m = Model(0x0205, kOlder);
             m->set_product(3, false);
             return m;
         },
         exit_status::kNotFound, {}, "Incorrect Adapter",
         [](const json& j) {
             EXPECT_EQ(j["found"], false);
             EXPECT_EQ(j["status"], "Incorrect Adapter");
             EXPECT_FALSE(j.contains("update"));
         }},
        // The report lengths the system declares, at every search; the
        // commands work through every descriptor whose reports carry them.
        {"64-byte feature report", [] { return WithReports({.feature = 64}); }, 0,
         {"Update:     application (2 steps) to release " + release}, "",
         [](const json& j) {
             EXPECT_EQ(j["found"], true);
             EXPECT_EQ(j["reports"], json({{"feature", 64}, {"output", 64}, {"input", 64}}));
         }},
        {"an input-only collection listed first", [] { return WithReports({.collections = 2}); }, 0,
         {"Update:     application (2 steps) to release " + release}, "",
         [](const json& j) {
             EXPECT_EQ(j["found"], true);
             EXPECT_EQ(j["reports"], json({{"feature", 20}, {"output", 64}, {"input", 64}}));
         }},
        {"a feature report too short for a command", [] { return WithReports({.feature = 8}); },
         exit_status::kFailed, {},
         "too short for its commands (feature 8, output 64, input 64 bytes; at least feature 20 and output 64 "
         "bytes are needed): nothing was sent to it.",
         [](const json& j) {
             EXPECT_EQ(j["found"], false);
             EXPECT_EQ(j["reports"], json({{"feature", 8}, {"output", 64}, {"input", 64}}));
         },
         true},
        {"no adapter", nullptr, exit_status::kNotFound, {}, "ramsel-q-update: Unable To Connect to Device",
         [](const json& j) {
             EXPECT_EQ(j["found"], false);
             EXPECT_EQ(j["status"], "Unable To Connect to Device");
         }},
    };
    for (const SearchCase& c : cases) {
        for (const bool as_json : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (as_json ? ", --json" : ""));
            std::shared_ptr<emu::AdapterModel> model = c.adapter ? c.adapter() : nullptr;
            std::unique_ptr<emu::EmulatedAdapter> adapter = model ? Plug(model) : nullptr;
            const Outcome o = Search(as_json);
            EXPECT_EQ(o.status, c.status) << o.err;
            if (c.err_part.empty()) {
                EXPECT_EQ(o.err, "");
            } else {
                EXPECT_TRUE(Has(o.err, c.err_part)) << o.err;
            }
            if (as_json) {
                const json j = json::parse(o.out, nullptr, false);
                ASSERT_FALSE(j.is_discarded()) << o.out;
                c.check_json(j);
            } else {
                for (const std::string& line : c.out_lines) EXPECT_TRUE(Has("\n" + o.out, "\n" + line + "\n")) << o.out;
                if (c.status != 0) {
                    EXPECT_FALSE(Has(o.out, "Update:")) << o.out;
                }
            }
            if (model) {
                EXPECT_EQ(WriteCommands(*model), 0) << "a search wrote to the adapter";
                EXPECT_TRUE(model->refusals().empty()) << model->transcript_text();
                if (c.nothing_sent) {
                    EXPECT_EQ(model->transcript_count(Kind::FeatureSet) + model->transcript_count(Kind::FeatureGet) +
                                  model->transcript_count(Kind::Write),
                              0u)
                        << model->transcript_text();
                }
            }
        }
    }
}

// --- --update --------------------------------------------------------------------

// Each path ends "Update Done" with the record, bootloader and application
// the release asks for, the user's records kept, and the backup named.
TEST(TerminalUpdate, BothPathsEndDoneWithTheReleaseRecorded) {
    struct Case {
        const char* name;
        uint16_t boot_ver;
        const char* first_step;
    } cases[] = {
        {"6 steps (V2.4)", 0x0204, "Writing the bootloader updater"},
        {"2 steps (V2.5)", 0x0205, "Writing the application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = Model(c.boot_ver, kOlder);
        const Bytes before = model->eeprom();
        auto adapter = Plug(model);
        terminal_jobs::Options o = Yes();
        o.json = true;
        const Outcome out = Update(o);
        EXPECT_EQ(out.status, 0) << out.err;
        const json j = json::parse(out.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << out.out;
        EXPECT_EQ(j["result"], "done");
        EXPECT_EQ(j["status"], "Update Done");
        EXPECT_EQ(j["hint"], "Finished");
        EXPECT_EQ(j["release_before"], sa_release_text(kOlder));
        EXPECT_EQ(j["release_after"], sa_release_text(SA_TOOL_RELEASE_VER));
        EXPECT_EQ(j["record_sound"], true);
        ASSERT_TRUE(j["backup_file"].is_string());
        EXPECT_TRUE(std::filesystem::is_regular_file(j["backup_file"].get<std::string>()));
        EXPECT_TRUE(Has(out.err, c.first_step)) << out.err;
        EXPECT_TRUE(Has(out.err, "Update Done: Finished\n")) << out.err;
        // What the restart did, for the field to tell: the bootloader the
        // adapter reports after it (none without a restart).
        if (c.boot_ver < SA_BUNDLE_BOOT_VER) {
            EXPECT_EQ(j["bootloader_after"], jobs::BootText(model->config().bootVer)) << out.out;
        } else {
            EXPECT_TRUE(j["bootloader_after"].is_null()) << out.out;
        }

        const sa_eeprom_sys_cfg_t rec = RecordOf(*model);
        EXPECT_EQ(rec.release_ver, SA_TOOL_RELEASE_VER);
        EXPECT_EQ(rec.fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
        EXPECT_EQ(rec.app_chksum, fw_AesImage_chksum);
        EXPECT_EQ(rec.flags & SA_EEPROM_SYS_CFG_INSTALL_UPDATER, 0);
        EXPECT_EQ(model->config().bootVer, c.boot_ver < SA_BUNDLE_BOOT_VER ? SA_BUNDLE_BOOT_VER : c.boot_ver);
        const Bytes received = model->flash_received();
        ASSERT_GE(received.size(), fw_AesImage_size);
        EXPECT_TRUE(std::equal(fw_AesImage, fw_AesImage + fw_AesImage_size, received.begin()));
        EXPECT_EQ(model->eeprom(0, eeprom::kSysCfgAddr), Bytes(before.begin(), before.begin() + eeprom::kSysCfgAddr))
            << "the user's records changed";
        EXPECT_TRUE(model->refusals().empty());
    }
}

// A newer adapter, one at this release, and a question answered No: nothing
// is written. Each option, or Yes, lets the same update through.
TEST(TerminalUpdate, RefusalsWriteNothingAndTheirOptionLetsTheUpdateThrough) {
    struct Case {
        const char* name;
        uint32_t release;
        terminal_jobs::Options refused;
        std::string refused_input;
        std::string why;
        terminal_jobs::Options allowed;
        std::string allowed_input;
        std::string question;  // the question the refused run asks, if it asks
    };
    terminal_jobs::Options older = Yes(), reinstall = Yes(), asked;
    older.allow_older = true;
    reinstall.reinstall = true;
    const std::string ours = sa_release_text(SA_TOOL_RELEASE_VER);
    // Releases whose short texts read like this tool's: the full numbers tell them apart.
    constexpr uint32_t kOlderAlike = (SA_TOOL_RELEASE_VER & 0xFFFFu) | 0x00020000u;
    constexpr uint32_t kNewerAlike = (SA_TOOL_RELEASE_VER & 0xFFFFu) | 0x00040000u;
    static_assert(SA_TOOL_RELEASE_VER >> 16 == 3, "the cases spell the tool's release number out");
    const std::string ours_apart = ours + " (0x00030113)";
    const Case cases[] = {
        {"newer without --allow-older", kNewer, Yes(), "",
         "the adapter has release " + sa_release_text(kNewer) + ", newer than this tool's " + ours +
             ": add --allow-older to install the older release; nothing was written",
         older, "", ""},
        {"newer, reading alike, without --allow-older", kNewerAlike, Yes(), "",
         "the adapter has release " + ours + " (0x00040113), newer than this tool's " + ours_apart +
             ": add --allow-older to install the older release; nothing was written",
         older, "", ""},
        {"this release without --reinstall", SA_TOOL_RELEASE_VER, Yes(), "",
         "the adapter already has release " + ours + ": add --reinstall to write it again; nothing was written",
         reinstall, "", ""},
        {"the question answered n", kOlder, asked, "n\n", "not updated; nothing was written", asked, "y\n",
         "from " + sa_release_text(kOlder) + " to " + ours + "? [y/N] "},
        {"the question left without an answer", kOlder, asked, "", "not updated; nothing was written", asked,
         "yes\n", "from " + sa_release_text(kOlder) + " to " + ours + "? [y/N] "},
        {"the question about a release reading alike", kOlderAlike, asked, "n\n", "not updated; nothing was written",
         asked, "y\n", "from " + ours + " (0x00020113) to " + ours_apart + "? [y/N] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = Model(0x0205, c.release);
        auto adapter = Plug(model);
        const Outcome no = Update(c.refused, c.refused_input);
        EXPECT_EQ(no.status, exit_status::kNothingWritten);
        EXPECT_TRUE(Has(no.err, "ramsel-q-update: " + c.why + "\n")) << no.err;
        EXPECT_EQ(WriteCommands(*model), 0) << "a refused update wrote to the adapter";
        if (!c.question.empty()) {
            EXPECT_TRUE(Has(no.err, "Update adapter RQ2026000777 " + c.question)) << no.err;
        }

        const Outcome yes = Update(c.allowed, c.allowed_input);
        EXPECT_EQ(yes.status, 0) << yes.err;
        EXPECT_EQ(RecordOf(*model).release_ver, SA_TOOL_RELEASE_VER);
    }
}

// A stop in the middle of the application image (SIGINT or SIGTERM; Ctrl-C
// on Windows): the update stops at its next safe point, says how to complete
// it and ends 1; the adapter's record shows the unfinished update, and a
// second --update --yes completes it.
TEST(TerminalUpdate, AStopSignalInTheImageLeavesAnUpdateTheNextRunCompletes) {
    for (const outside_stop::Stop& stop : outside_stop::JobStops()) {
        SCOPED_TRACE(stop.name);
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        const size_t half_image = fw_AesImage_size / 64 / 2;
        Outcome stopped;
        {
            // To the thread running the job, as a terminal's Ctrl-C reaches
            // the program's one thread.
            const outside_stop::Sender send;
            WhenSeen strike(*model, Kind::Write, half_image, [&send, &stop] { EXPECT_TRUE(send(stop)); });
            stopped = Update(Yes());
            EXPECT_TRUE(strike.fired());
        }
        EXPECT_EQ(stopped.status, 1) << stopped.err;
        EXPECT_TRUE(Has(stopped.err,
                        "The last update did not finish: run 'ramsel-q-update --update' to complete it.\n"))
            << stopped.err;
        EXPECT_LT(model->transcript_count(Kind::Write), fw_AesImage_size / 64) << "the image was written to its end";
        EXPECT_EQ(RecordOf(*model).fw_state, SA_EEPROM_SYS_CFG_APP_PENDING);
        // The handlers are gone with the command: the default action is back.
        EXPECT_TRUE(outside_stop::DefaultIsBack(stop));

        const Outcome search = Search(false);
        EXPECT_TRUE(Has(search.out,
                        "Hint:       The last update did not finish: run 'ramsel-q-update --update' to complete it.\n"))
            << search.out;
        const Outcome completed = Update(Yes());
        EXPECT_EQ(completed.status, 0) << completed.err;
        EXPECT_TRUE(Has(completed.err, "The last update did not finish: this update completes it.\n"))
            << completed.err;
        const sa_eeprom_sys_cfg_t rec = RecordOf(*model);
        EXPECT_EQ(rec.fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
        EXPECT_EQ(rec.release_ver, SA_TOOL_RELEASE_VER);
        const Bytes received = model->flash_received();
        EXPECT_TRUE(std::equal(fw_AesImage, fw_AesImage + fw_AesImage_size, received.begin()));
    }
}

// --- progress ----------------------------------------------------------------------

// Where a line cannot be redrawn, a file here: a line per step and per tenth
// of an image. (On pseudo-terminals: terminal_posix_test.cpp.)
TEST(TerminalUpdate, ProgressIntoAFileIsALinePerStepAndPerTenthOfAnImage) {
    auto model = Model(0x0204, kOlder);
    auto adapter = Plug(model);
    const Outcome o = Update(Yes());
    EXPECT_EQ(o.status, 0);
    ExpectLinesPerStep(o.err);
}

}  // namespace

namespace {

// --- signals and what completes an update that did not finish ------------------------

constexpr const char* kStoppedHint = "The last update did not finish: run 'ramsel-q-update --update' to complete it.";
constexpr const char* kStoppedOlderHint =
    "The last update did not finish: run 'ramsel-q-update --update --allow-older' to complete it.";
constexpr const char* kChecksPendingHint =
    "The application was written, but the lens table and expert settings were not checked: run "
    "'ramsel-q-update --update --reinstall' to complete the update.";

// An adapter whose lens table and expert record the update's checks repair:
// lens entry 1 fails its check byte (wiped, the table written back), the
// expert record fails its sum (re-initialised, written twice).
std::shared_ptr<emu::AdapterModel> SettingsToRepair(uint16_t boot_ver) {
    auto m = Model(boot_ver, kOlder);
    sa_eeprom_lens_info_tbl_t lens = LensTable(3);
    lens.lens[1].crc ^= 0xFF;
    sa_eeprom_expert_t expert = Expert(0x08, 3, -7);
    expert.crc ^= 0x01;
    m->set_eeprom(eeprom::kLensInfoAddr, BytesOf(lens));
    m->set_eeprom(eeprom::kExpertAddr, BytesOf(expert));
    return m;
}

// Runs action once, at the first exchange for which when() holds.
class WhenTrue {
public:
    WhenTrue(emu::AdapterModel& model, std::function<bool()> when, std::function<void()> action) : m_model(model) {
        model.set_exchange_hook([this, when = std::move(when), action = std::move(action)] {
            if (m_fired || !when()) return;
            action();
            m_fired = true;
        });
    }
    ~WhenTrue() { m_model.set_exchange_hook(nullptr); }
    WhenTrue(const WhenTrue&) = delete;
    WhenTrue& operator=(const WhenTrue&) = delete;
    bool fired() const { return m_fired; }

private:
    emu::AdapterModel& m_model;
    std::atomic<bool> m_fired{false};
};

// The last reply of the read-back of the record that shows the application
// written: the job's next exchange is the first of the lens and expert
// checks. (A stop between a read command and its replies would leave the
// adapter with replies pending.)
std::function<bool()> AtTheChecks(emu::AdapterModel& model) {
    struct Seen {
        size_t sets_when_written = 0;
        size_t gets_at_read_back = 0;
    };
    auto seen = std::make_shared<Seen>();
    return [&model, seen] {
        const sa_eeprom_sys_cfg_t rec = RecordOf(model);
        if (rec.release_ver != SA_TOOL_RELEASE_VER || rec.fw_state != SA_EEPROM_SYS_CFG_APP_WRITTEN) return false;
        const size_t sets = model.transcript_count(Kind::FeatureSet);
        const size_t gets = model.transcript_count(Kind::FeatureGet);
        if (seen->sets_when_written == 0) seen->sets_when_written = sets;
        if (sets != seen->sets_when_written + 1) return false;  // not the read-back
        if (seen->gets_at_read_back == 0) seen->gets_at_read_back = gets;
        const size_t replies = (sizeof(sa_eeprom_sys_cfg_t) + cmd::kBlockLen - 1) / cmd::kBlockLen;
        return gets >= seen->gets_at_read_back + replies;
    };
}

// Ctrl-C in the lens and expert checks, after the application's record was
// written: the record names this release as installed, so plain --update
// refuses; the hint names --update --reinstall, which runs the checks, and
// the adapter ends as an update in one go leaves it.
TEST(TerminalUpdate, AStopInTheChecksIsCompletedByTheCommandTheHintNames) {
    for (const uint16_t boot_ver : {uint16_t{0x0204}, uint16_t{0x0205}}) {
        SCOPED_TRACE(boot_ver == 0x0204 ? "6 steps" : "2 steps");
        auto reference = SettingsToRepair(boot_ver);
        {
            auto plugged = Plug(reference);
            ASSERT_EQ(Update(Yes()).status, 0);
        }

        auto model = SettingsToRepair(boot_ver);
        const Bytes settings_before = model->eeprom(0, eeprom::kSysCfgAddr);
        auto adapter = Plug(model);
        terminal_jobs::Options o = Yes();
        o.json = true;
        Outcome stopped;
        {
            const outside_stop::Sender send;
            const WhenTrue strike(*model, AtTheChecks(*model),
                                  [&send] { EXPECT_TRUE(send(outside_stop::CtrlC())); });
            stopped = Update(o);
            ASSERT_TRUE(strike.fired());
        }
        EXPECT_EQ(stopped.status, 1) << stopped.err;
        EXPECT_TRUE(Has(stopped.err, std::string("Update Fail: ") + kChecksPendingHint + "\n")) << stopped.err;
        const json j = json::parse(stopped.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << stopped.out;
        EXPECT_EQ(j["result"], "stopped");
        EXPECT_EQ(j["hint"], kChecksPendingHint);
        EXPECT_EQ(j["release_after"], sa_release_text(SA_TOOL_RELEASE_VER));
        EXPECT_EQ(model->eeprom(0, eeprom::kSysCfgAddr), settings_before) << "the checks ran";

        const Outcome plain = Update(Yes());
        EXPECT_EQ(plain.status, exit_status::kNothingWritten);
        EXPECT_TRUE(Has(plain.err, "add --reinstall")) << plain.err;

        terminal_jobs::Options hinted = Yes();
        hinted.reinstall = true;
        const Outcome completed = Update(hinted);
        EXPECT_EQ(completed.status, 0) << completed.err;
        EXPECT_EQ(model->eeprom(), reference->eeprom()) << "not as after an update in one go";
        EXPECT_NE(model->eeprom(0, eeprom::kSysCfgAddr), settings_before) << "the checks repaired nothing";
        for (const emu::Refusal& r : model->refusals()) ADD_FAILURE() << "refused: " << r.reason;
    }
}

// A stop anywhere: the JSON names the release the adapter's record holds
// now, the hint names the command that completes the update, and that
// command does.
TEST(TerminalUpdate, AStoppedUpdateNamesTheRecordedReleaseAndTheCommandThatCompletesIt) {
    struct Case {
        const char* name;
        uint16_t boot_ver;
        uint32_t release;
        size_t strike_at_write;  // output reports (image blocks and record data) seen
        bool allow_older;
        uint32_t release_after;
        const char* hint;
    };
    const size_t updater = blfw_AesImage_size / 64, application = fw_AesImage_size / 64;
    const Case cases[] = {
        {"2 steps, in the application image", 0x0205, kOlder, application / 2, false, SA_TOOL_RELEASE_VER,
         kStoppedHint},
        {"6 steps, in the updater image", 0x0204, kOlder, updater / 2, false, SA_TOOL_RELEASE_VER, kStoppedHint},
        {"6 steps, in the application image", 0x0204, kOlder, updater + application / 2, false,
         SA_TOOL_RELEASE_VER, kStoppedHint},
        {"a downgrade, in the updater image", 0x0204, kNewer, updater / 2, true, kNewer, kStoppedOlderHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = Model(c.boot_ver, c.release);
        auto adapter = Plug(model);
        terminal_jobs::Options o = Yes();
        o.json = true;
        o.allow_older = c.allow_older;
        Outcome stopped;
        {
            const outside_stop::Sender send;
            WhenSeen strike(*model, Kind::Write, c.strike_at_write,
                            [&send] { EXPECT_TRUE(send(outside_stop::CtrlC())); });
            stopped = Update(o);
            ASSERT_TRUE(strike.fired());
        }
        EXPECT_EQ(stopped.status, 1) << stopped.err;
        const json j = json::parse(stopped.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << stopped.out;
        EXPECT_EQ(j["result"], "stopped");
        EXPECT_EQ(j["release_before"], sa_release_text(c.release));
        EXPECT_EQ(j["release_after"], sa_release_text(RecordOf(*model).release_ver));
        EXPECT_EQ(j["release_after"], sa_release_text(c.release_after));
        EXPECT_EQ(j.value("record_sound", json()), true);
        EXPECT_EQ(j["hint"], c.hint);
        EXPECT_TRUE(Has(stopped.err, std::string("Update Fail: ") + c.hint + "\n")) << stopped.err;

        // The command the hint names.
        terminal_jobs::Options hinted = Yes();
        hinted.allow_older = Has(c.hint, "--allow-older");
        const Outcome completed = Update(hinted);
        EXPECT_EQ(completed.status, 0) << completed.err;
        EXPECT_EQ(RecordOf(*model).release_ver, SA_TOOL_RELEASE_VER);
        EXPECT_EQ(RecordOf(*model).fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
    }
}

// A damaged system record: the search showed defaults, and the update's
// JSON says so whether it is done or refused.
TEST(TerminalUpdate, TheJsonSaysWhenTheSearchFoundTheRecordDamaged) {
    Bytes rec = BytesOf(UserSysCfg(kSerial, kOlder));
    rec[2] ^= 0x55;  // the record's sum
    auto model = Model(0x0205, rec);
    auto adapter = Plug(model);
    terminal_jobs::Options o;
    o.json = true;
    const Outcome declined = Update(o, "n\n");
    terminal_jobs::Options yes = Yes();
    yes.json = true;
    const Outcome done = Update(yes);
    for (const Outcome* out : {&declined, &done}) {
        const json j = json::parse(out->out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << out->out;
        EXPECT_EQ(j.value("record_sound", json()), false) << j;
    }
    EXPECT_EQ(json::parse(done.out)["result"], "done");
    EXPECT_EQ(json::parse(done.out)["release_after"], sa_release_text(SA_TOOL_RELEASE_VER));
    // Repaired: the next update's search finds it sound.
    EXPECT_EQ(json::parse(Update(o, "n\n").out).value("record_sound", json()), true);
}

// Ctrl-C before anything is written, in the search: the command ends 130 at
// once, having written nothing, with the search's end line in the support
// log. (In the question: terminal_posix_test.cpp.)
TEST(TerminalUpdate, CtrlCBeforeTheUpdateEndsInterruptedHavingWrittenNothing) {
    const outside_stop::Sender send;
    const auto interrupt = [&send] { EXPECT_TRUE(send(outside_stop::CtrlC())); };
    {
        SCOPED_TRACE("--search, in the search");
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        Outcome o;
        {
            WhenSeen strike(*model, Kind::FeatureGet, 1, interrupt);
            o = Search(false);
        }
        EXPECT_EQ(o.status, exit_status::kInterrupted) << o.err;
        EXPECT_TRUE(Has(o.err, "ramsel-q-update: interrupted; nothing was written\n")) << o.err;
        EXPECT_EQ(WriteCommands(*model), 0);
    }
    {
        SCOPED_TRACE("--update, in the search");
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        terminal_jobs::Options o = Yes();
        o.json = true;
        Outcome out;
        {
            WhenSeen strike(*model, Kind::FeatureGet, 1, interrupt);
            out = Update(o);
        }
        EXPECT_EQ(out.status, exit_status::kInterrupted) << out.err;
        EXPECT_EQ(json::parse(out.out, nullptr, false)["result"], "interrupted") << out.out;
        EXPECT_EQ(WriteCommands(*model), 0);
    }
    // The default action is back once the command has ended.
    EXPECT_TRUE(outside_stop::DefaultIsBack(outside_stop::CtrlC()));
}

}  // namespace

namespace {

// The count of kind in model's wire up to and including the first entry at
// or after `from` that matches.
size_t CountThrough(const std::vector<emu::TranscriptEntry>& wire, Kind kind,
                    const std::function<bool(const emu::TranscriptEntry&)>& matches, size_t from = 0) {
    size_t count = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i].kind == kind) ++count;
        if (i >= from && matches(wire[i])) return count;
    }
    return 0;
}

bool IsRecordCommand(const emu::TranscriptEntry& e, uint32_t addr, uint8_t mode) {
    namespace m = emu::wire::memory;
    if (e.kind != Kind::FeatureSet || e.bytes.size() < emu::wire::kCommandReportLen) return false;
    if (e.bytes[emu::wire::kOffCode] != m::kCode || e.bytes[m::kOffTarget] != m::kTargetEeprom) return false;
    const uint32_t at = e.bytes[m::kOffAddress] | e.bytes[m::kOffAddress + 1] << 8 | e.bytes[m::kOffAddress + 2] << 16 |
                        static_cast<uint32_t>(e.bytes[m::kOffAddress + 3]) << 24;
    return at == addr && e.bytes[m::kOffMode] == mode;
}

// The command a hint tells the user to run, as the options it names; empty
// when it names none.
std::optional<terminal_jobs::Options> NamedCommand(const std::string& hint) {
    const std::string lead = "run 'ramsel-q-update ";
    const size_t at = hint.find(lead);
    if (at == std::string::npos) return std::nullopt;
    const size_t end = hint.find('\'', at + lead.size());
    std::istringstream words(hint.substr(at + lead.size(), end - at - lead.size()));
    terminal_jobs::Options o;
    bool update = false;
    for (std::string w; words >> w;) {
        if (w == "--update") update = true;
        else if (w == "--allow-older") o.allow_older = true;
        else if (w == "--reinstall") o.reinstall = true;
        else ADD_FAILURE() << "a hint names an option this test does not know: " << w;
    }
    if (!update) return std::nullopt;
    o.yes = true;  // the user answers the question
    return o;
}

}  // namespace

// How an update ends, as the table of exit statuses says: a stop before the
// first write is an interrupt; the test release's gate refuses by rule.
TEST(TerminalUpdate, EndsWithTheStatusTheTableGives) {
    {
        SCOPED_TRACE("Ctrl-C while the settings are saved");
        // Where the backup's first reply comes, on the same wire without a stop.
        size_t backup_reply = 0;
        {
            auto probe = Model(0x0205, kOlder);
            auto adapter = Plug(probe);
            ASSERT_EQ(Update(Yes()).status, 0);
            const auto wire = probe->transcript();
            // The lens table is read twice before the first write: by the search's
            // neighbours, never; by the backup, once.
            size_t lens_read = 0;
            for (size_t i = 0; i < wire.size() && !lens_read; ++i)
                if (IsRecordCommand(wire[i], eeprom::kLensInfoAddr, emu::wire::memory::kModeRead)) lens_read = i;
            ASSERT_NE(lens_read, 0u);
            backup_reply = CountThrough(wire, Kind::FeatureGet, [](const auto& e) { return e.kind == Kind::FeatureGet; },
                                        lens_read);
        }
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        terminal_jobs::Options o = Yes();
        o.json = true;
        Outcome out;
        {
            const outside_stop::Sender send;
            WhenSeen strike(*model, Kind::FeatureGet, backup_reply,
                            [&send] { EXPECT_TRUE(send(outside_stop::CtrlC())); });
            out = Update(o);
            EXPECT_TRUE(strike.fired());
        }
        EXPECT_EQ(out.status, exit_status::kInterrupted) << out.err;
        const json j = json::parse(out.out, nullptr, false);
        EXPECT_EQ(j["result"], "interrupted") << out.out;
        EXPECT_FALSE(Has(out.err, "did not finish")) << out.err;
        EXPECT_EQ(WriteCommands(*model), 0);
    }
    {
        SCOPED_TRACE("the test release's gate");
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        SetEnv("RAMSELQ_SIMULATED_ADAPTER", "0");
        terminal_jobs::Options o = Yes();
        o.json = true;
        const Outcome out = Update(o);
        SetEnv("RAMSELQ_SIMULATED_ADAPTER", "1");
        EXPECT_EQ(out.status, exit_status::kNothingWritten) << out.err;
        const json j = json::parse(out.out, nullptr, false);
        EXPECT_EQ(j["result"], "refused") << out.out;
        EXPECT_TRUE(j["why"].is_string() && Has(j["why"].get<std::string>(), "test firmware release")) << out.out;
        EXPECT_EQ(WriteCommands(*model), 0);
    }
}

// A failed update's hint names a command that the state it leaves accepts:
// run as named, it is not refused, and it completes the update.
TEST(TerminalUpdate, EveryHintNamesACommandThatIsAccepted) {
    struct Case {
        const char* name;
        uint32_t release;
        bool allow_older;
        // The write (output report) of the first run at which reads fail.
        std::function<size_t(const std::vector<emu::TranscriptEntry>&)> strike_at;
    };
    const auto in_the_updater = [](const std::vector<emu::TranscriptEntry>&) { return size_t{40}; };
    const auto in_the_application = [](const std::vector<emu::TranscriptEntry>& wire) {
        size_t writes = 0;
        for (const auto& e : wire) writes += e.kind == Kind::Write;
        return writes / 2;
    };
    // The data report of the last system record write; its read-back fails.
    const auto last_record = [](const std::vector<emu::TranscriptEntry>& wire) {
        size_t last = 0;
        for (size_t i = 0; i < wire.size(); ++i)
            if (IsRecordCommand(wire[i], eeprom::kSysCfgAddr, emu::wire::memory::kModeWrite)) last = i;
        return CountThrough(wire, Kind::Write, [](const auto& e) { return e.kind == Kind::Write; }, last);
    };
    const Case cases[] = {
        {"a downgrade cut in the updater image", kNewer, true, in_the_updater},
        {"an update cut in the application image", kOlder, false, in_the_application},
        {"the last record write not read back", kOlder, false, last_record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal_jobs::Options first = Yes();
        first.allow_older = c.allow_older;
        size_t strike = 0;
        {
            auto probe = Model(0x0204, c.release);
            auto adapter = Plug(probe);
            ASSERT_EQ(Update(first).status, 0);
            strike = c.strike_at(probe->transcript());
        }
        auto model = Model(0x0204, c.release);
        auto adapter = Plug(model);
        Outcome failed;
        {
            // The link fails from that write on: every read and every write.
            WhenSeen cut(*model, Kind::Write, strike, [&model] {
                emu::Faults f;
                f.get_fail = 1000;
                f.write_fail = 1000;
                f.send_fail = 1000;
                model->set_faults(f);
            });
            failed = Update(first);
            EXPECT_TRUE(cut.fired());
        }
        model->set_faults({});
        EXPECT_EQ(failed.status, exit_status::kFailed) << failed.err;
        const std::optional<terminal_jobs::Options> named = NamedCommand(failed.err);
        ASSERT_TRUE(named) << "the hint names no command: " << failed.err;
        const Outcome again = Update(*named);
        EXPECT_NE(again.status, exit_status::kNothingWritten) << "the hint's command was refused: " << again.err;
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(RecordOf(*model).release_ver, SA_TOOL_RELEASE_VER);
        EXPECT_EQ(RecordOf(*model).fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
    }
}
