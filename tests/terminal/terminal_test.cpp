// The terminal's --search and --update against the emulated adapter, without
// a display: what they print (lines and JSON) for each kind of adapter, that
// a search and every refusal write nothing, both update paths, the question,
// a stop signal in the middle of the application image and the update that
// completes it, and the progress output on a terminal and on a pipe.
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "app/jobs/writer_lock.h"
#include "app/terminal/exit_status.h"
#include "app/terminal/terminal_jobs.h"
#include "backup/backup_test_util.h"
#include "terminal/terminal_fixture.h"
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

Outcome Search(bool as_json) {
    Files f;
    terminal_jobs::Options o;
    o.json = as_json;
    return f.Took(terminal_jobs::Search(o, f.out, f.err));
}

Outcome Update(terminal_jobs::Options o, const std::string& input = {}) {
    Files f(input);
    return f.Took(terminal_jobs::Update(o, f.in, f.out, f.err));
}

terminal_jobs::Options Yes() {
    terminal_jobs::Options o;
    o.yes = true;
    return o;
}


// --- --search ------------------------------------------------------------------

struct SearchCase {
    const char* name;
    std::function<std::shared_ptr<emu::AdapterModel>()> adapter;  // null: none plugged in
    int status;
    std::vector<std::string> out_lines;  // each must be a whole line of the output
    std::string err_part;                // must be in stderr ("" : stderr empty)
    std::function<void(const json&)> check_json;
};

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
             Bytes rec = BytesOf(SysCfg(kSerial, kOlder));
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
                EXPECT_TRUE(model->refusals().empty());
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

// SIGINT in the middle of the application image: the update stops at its
// next safe point, says how to complete it and ends 1; the adapter's record
// shows the unfinished update, and a second --update --yes completes it.
TEST(TerminalUpdate, AStopSignalInTheImageLeavesAnUpdateTheNextRunCompletes) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        const size_t half_image = fw_AesImage_size / 64 / 2;
        Outcome stopped;
        {
            // To the thread running the job, as a terminal's Ctrl-C reaches
            // the program's one thread.
            const pthread_t job_thread = ::pthread_self();
            WhenSeen strike(*model, Kind::Write, half_image,
                            [signal, job_thread] { ::pthread_kill(job_thread, signal); });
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
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);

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

// While another tool holds the adapter, neither command sends a single report;
// once it is free, the same commands go through.
TEST(TerminalUpdate, AnotherToolHoldingTheAdapterIsWaitedForByNoOne) {
    auto model = Model(0x0205, kOlder);
    auto adapter = Plug(model);
    const std::string busy = writer_lock::kBusyText;
    {
        writer_lock::Lock other;
        ASSERT_TRUE(other.Take("1-" + std::to_string(adapter->port()))) << other.Why();
        const Outcome search = Search(false);
        EXPECT_EQ(search.status, exit_status::kBusy);
        EXPECT_TRUE(Has(search.err, busy)) << search.err;
        terminal_jobs::Options o = Yes();
        o.json = true;
        const Outcome update = Update(o);
        EXPECT_EQ(update.status, exit_status::kBusy);
        EXPECT_TRUE(Has(update.err, busy)) << update.err;
        const json j = json::parse(update.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << update.out;
        EXPECT_EQ(j["result"], "busy");
        EXPECT_EQ(model->transcript_count(Kind::FeatureSet) + model->transcript_count(Kind::FeatureGet) +
                      model->transcript_count(Kind::Write),
                  0u);
    }
    {
        // A lock that cannot be taken at all is no "busy": a script that waits
        // for the other tool would wait forever.
        const std::string dir = std::string(std::getenv("RAMSELQ_TEST_LOCK_DIR")) + "/fifo";
        std::filesystem::create_directories(dir);
        const EnvVar lock_dir("RAMSELQ_TEST_LOCK_DIR", dir);
        ASSERT_EQ(::mkfifo(writer_lock::PathFor("1-" + std::to_string(adapter->port())).c_str(), 0666), 0);
        terminal_jobs::Options o = Yes();
        o.json = true;
        const Outcome update = Update(o);
        EXPECT_EQ(update.status, exit_status::kFailed);
        EXPECT_TRUE(Has(update.err, "cannot lock: " + dir)) << update.err;
        const json j = json::parse(update.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << update.out;
        EXPECT_EQ(j["result"], "failed");
        EXPECT_EQ(model->transcript_count(Kind::FeatureSet) + model->transcript_count(Kind::FeatureGet), 0u);
    }
    EXPECT_EQ(Update(Yes()).status, 0);
}

// --- progress ----------------------------------------------------------------------

// What the progress of a 6-step --update --yes wrote to a pseudo-terminal
// whose TERM is term (null: no TERM at all), as the user's screen got it.
std::string OnATerminal(const char* term) {
    auto model = Model(0x0204, kOlder);
    auto adapter = Plug(model);
    const EnvVar term_var("TERM", term);
    int master = -1, slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    if (master < 0) return {};
    std::string shown;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
    });
    std::FILE* err = ::fdopen(slave, "w");
    EXPECT_NE(err, nullptr);
    Files f;
    const int status = terminal_jobs::Update(Yes(), f.in, f.out, err);
    std::fclose(err);  // the reader ends when the terminal's last side is closed
    reader.join();
    ::close(master);
    EXPECT_EQ(status, 0) << shown;
    // The terminal's line discipline turns each line end into CR LF.
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i)
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) text += shown[i];
    return text;
}


const std::vector<std::string> kSixSteps = {"Saving the adapter's settings", "Writing the bootloader updater",
                                            "Restarting the adapter", "Writing the application",
                                            "Checking the lens table and expert settings"};

// Where a line cannot be redrawn (a pipe, a file, a terminal without TERM or
// with TERM=dumb, as Emacs and IDE consoles have): a line per step, and
// while an image is written one as each tenth of it is reached, with the
// share sent then (the image goes out a flash sector at a time, so a tenth
// may be passed by more), the last at 100%; no escape sequence or carriage
// return.
void ExpectLinesPerStep(const std::string& text) {
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << "a redraw: " << text;
    const std::vector<std::string> lines = LinesOf(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Update Done: Finished");
    size_t at = 0;
    for (const std::string& step : kSixSteps) {
        SCOPED_TRACE(step);
        const auto said = [&lines](size_t i) {
            return i + 1 < lines.size() && lines[i].rfind("[", 0) == 0 ? lines[i].substr(lines[i].find("] ") + 2)
                                                                     : std::string();
        };
        ASSERT_EQ(said(at), step) << text;
        ++at;
        if (step.rfind("Writing", 0) != 0) continue;
        int last = 0, shown = 0;
        for (; said(at).rfind(step + " ", 0) == 0; ++at, ++shown) {
            const int percent = std::stoi(said(at).substr(step.size() + 1));
            EXPECT_EQ(said(at), step + " " + std::to_string(percent) + "%");
            EXPECT_GT(percent / 10, last / 10) << "not a tenth further: " << said(at);
            last = percent;
        }
        EXPECT_EQ(last, 100);
        // The application's sectors are small enough to end in most tenths.
        if (step == "Writing the application") {
            EXPECT_GE(shown, 6);
        }
    }
    EXPECT_EQ(at + 1, lines.size()) << text;
}

// On a terminal that can redraw, one line is redrawn: the step, the image's
// share, the time, whose clock moves on during the adapter's restart (over
// two seconds, in which no report is exchanged). Anywhere else a line per
// step and per tenth of an image.
TEST(TerminalUpdate, ProgressIsOneRedrawnLineOnATerminalAndLinesWhereNothingCanBeRedrawn) {
    {
        SCOPED_TRACE("pseudo-terminal, TERM=xterm");
        const std::string shown = OnATerminal("xterm");
        for (const char* part : {"\r\033[KSaving the adapter's settings  0:0",
                                 "\r\033[KWriting the bootloader updater [", "] 100%",
                                 "\r\033[KRestarting the adapter  0:0",
                                 "\r\033[KWriting the application [######",
                                 "\r\033[KChecking the lens table and expert settings  0:"})
            EXPECT_TRUE(Has(shown, part)) << part << " in " << shown;
        // One line for the whole update: the bar ends once, before the result.
        const size_t result = shown.find("Update Done: Finished");
        ASSERT_NE(result, std::string::npos) << shown;
        EXPECT_EQ(std::count(shown.begin(), shown.begin() + static_cast<long>(result), '\n'), 1) << shown;
        EXPECT_FALSE(Has(shown, "[0:0")) << "plain step lines on a terminal";
        // The restart is drawn once as it begins, and again by the clock as
        // each of its seconds begins, with the time moved on.
        std::vector<std::string> restart;
        for (size_t at = 0; (at = shown.find("\r\033[KRestarting the adapter  ", at)) != std::string::npos; ++at)
            restart.push_back(shown.substr(at, shown.find('\r', at + 1) - at));
        ASSERT_GE(restart.size(), 2u) << shown;
        EXPECT_NE(restart.front(), restart.back()) << "the clock stood still";
    }
    for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(std::string("pseudo-terminal, TERM=") + (term ? term : "(unset)"));
        ExpectLinesPerStep(OnATerminal(term));
    }
    {
        SCOPED_TRACE("file");
        auto model = Model(0x0204, kOlder);
        auto adapter = Plug(model);
        const Outcome o = Update(Yes());
        EXPECT_EQ(o.status, 0);
        ExpectLinesPerStep(o.err);
    }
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

// SIGINT in the lens and expert checks, after the application's record was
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
            const pthread_t job_thread = ::pthread_self();
            const WhenTrue strike(*model, AtTheChecks(*model), [job_thread] { ::pthread_kill(job_thread, SIGINT); });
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
            const pthread_t job_thread = ::pthread_self();
            WhenSeen strike(*model, Kind::Write, c.strike_at_write,
                            [job_thread] { ::pthread_kill(job_thread, SIGINT); });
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
    Bytes rec = BytesOf(SysCfg(kSerial, kOlder));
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

// Whether thread tid of this process is blocked in the given system call.
bool InSyscall(pid_t tid, long number) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long now = -1;
    return f >> now && now == number;
}

// Ctrl-C before anything is written, in the search or in the question: the
// command ends 130 at once, having written nothing, with the search's end
// line in the support log.
TEST(TerminalUpdate, CtrlCBeforeTheUpdateEndsInterruptedHavingWrittenNothing) {
    const pthread_t job_thread = ::pthread_self();
    const auto interrupt = [job_thread] { ::pthread_kill(job_thread, SIGINT); };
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
    {
        SCOPED_TRACE("--update, in the question");
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        std::FILE* in = ::fdopen(answer[0], "r");
        Files f;
        // Nobody answers: Ctrl-C once the question is asked and the command
        // waits for the answer.
        const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
        const int err_fd = ::fileno(f.err);
        std::thread user([tid, err_fd, interrupt] {
            const auto asked = [err_fd] {
                char text[4096];
                const ssize_t n = ::pread(err_fd, text, sizeof text, 0);
                return n > 0 && std::string(text, static_cast<size_t>(n)).find("[y/N] ") != std::string::npos;
            };
            while (!asked() || !InSyscall(tid, SYS_read)) std::this_thread::yield();
            interrupt();
        });
        const int status = terminal_jobs::Update(terminal_jobs::Options{}, in, f.out, f.err);
        user.join();
        std::fclose(in);
        ::close(answer[1]);
        const Outcome o = f.Took(status);
        EXPECT_EQ(o.status, exit_status::kInterrupted) << o.err;
        EXPECT_TRUE(Has(o.err, "? [y/N] ")) << o.err;
        EXPECT_TRUE(Has(o.err, "ramsel-q-update: interrupted; nothing was written\n")) << o.err;
        EXPECT_EQ(WriteCommands(*model), 0);
    }
    // The default action is back once the command has ended.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
