// The command line as a script meets it, run in-process against emulated
// adapters: a table of command lines, each with its exit status, what it
// leaves on standard output (one valid JSON document, the help, or
// nothing) and on standard error; none writes to an adapter, and no line
// any of them prints names a button of the window. Then three adapters on
// USB: --list shows them, --update --serial writes the one picked only,
// while a fourth is plugged in during its restart.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/jobs/writer_lock.h"
#include "app/terminal/command_line.h"
#include "adapter/usb_places.h"
#include "app/terminal/exit_status.h"
#include "common/adapter_location.h"
#include "common/write_commands.h"
#include "terminal/terminal_fixture.h"

namespace {

using namespace terminal_test;
using json = nlohmann::json;
using Kind = emu::TranscriptEntry::Kind;
using Bus = std::vector<std::unique_ptr<emu::EmulatedAdapter>>;

// The command line run as main() runs it; in holds input.
Outcome Command(const std::vector<std::string>& args, const std::string& input = {}, long* input_read = nullptr) {
    std::vector<const char*> argv = {"ramsel-q-update"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    Files f(input);
    const std::optional<int> status =
        command_line::Handle(static_cast<int>(argv.size()), argv.data(), f.in, f.out, f.err);
    if (input_read) *input_read = std::ftell(f.in);
    return f.Took(status.value_or(-1));
}

// A damaged system record: the search shows the defaults' serial.
Bytes Damaged(uint32_t release) {
    Bytes rec = BytesOf(backup_test::UserSysCfg(backup_test::kSerial, release));
    rec[2] ^= 0x55;  // the record's sum
    return rec;
}

Bus One(std::shared_ptr<emu::AdapterModel> m) {
    Bus bus;
    bus.push_back(Plug(std::move(m)));
    return bus;
}

// Whether line has a word of the window's buttons, which the terminal never
// prints: "Search" (and "Searching") begun as a word, "Update FW", "Click",
// "press" or "Press" as a word.
bool HasWindowWord(const std::string& line) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto word_at = [&](const std::string& word, bool whole) {
        for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
            const bool starts = at == 0 || !letter(line[at - 1]);
            const size_t end = at + word.size();
            if (starts && (!whole || end == line.size() || !letter(line[end]))) return true;
        }
        return false;
    };
    return word_at("Search", false) || word_at("Update FW", false) || word_at("Click", false) ||
           word_at("press", true) || word_at("Press", true);
}

enum class Out { Empty, Json, Help };

struct Row {
    const char* name;
    std::vector<std::string> args;
    std::function<Bus()> bus;
    std::string input;
    int status;
    Out out;
    std::string err_part;                    // in stderr; "" : stderr empty
    std::string result = {};                 // the JSON's result, when JSON
    std::function<void(const json&)> check = nullptr;  // more about the JSON
    bool writes = false;  // an update that fails half-way has written to the adapter
};

// Runs the row's command line against its adapters and checks what it left;
// meanwhile another tool holds the first adapter's lock, if asked.
void ExpectRow(const Row& r, bool other_tool_holds_the_first = false) {
    Bus bus = r.bus();
    std::vector<Bytes> before;
    for (auto& a : bus) before.push_back(a->model().eeprom());
    std::unique_ptr<writer_lock::Lock> other_tool;
    if (other_tool_holds_the_first) {
        other_tool = std::make_unique<writer_lock::Lock>();
        ASSERT_TRUE(other_tool->Take(LocationOf(*bus.front()))) << other_tool->Why();
    }
    long input_read = 0;
    const Outcome o = Command(r.args, r.input, &input_read);
    EXPECT_EQ(o.status, r.status) << o.err;
    switch (r.out) {
        case Out::Empty:
            EXPECT_EQ(o.out, "");
            break;
        case Out::Help:
            EXPECT_EQ(o.out.rfind("Usage: ramsel-q-update ", 0), 0u) << o.out;
            EXPECT_EQ(o.err, "");
            break;
        case Out::Json: {
            const json j = json::parse(o.out, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << o.out;
            EXPECT_EQ(j["result"], r.result) << j;
            if (r.check) r.check(j);
            break;
        }
    }
    if (r.out != Out::Help) {
        if (r.err_part.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_TRUE(Has(o.err, r.err_part)) << o.err;
        }
    }
    // JSON never asks: its input is left unread.
    if (Has(o.out, "\"result\"")) {
        EXPECT_EQ(input_read, 0) << "the JSON's command read standard input";
    }
    for (const std::string& line : LinesOf(o.out + o.err))
        EXPECT_FALSE(HasWindowWord(line)) << "a window word: " << line;
    for (size_t i = 0; i < bus.size() && !r.writes; ++i) {
        EXPECT_EQ(WriteCommands(bus[i]->model()), 0) << "adapter " << i;
        EXPECT_EQ(bus[i]->model().eeprom(), before[i]) << "adapter " << i;
    }
}

TEST(CommandTable, EachCommandLineEndsWithItsStatusAndWritesNothing) {
    const std::string ours = sa_release_text(SA_TOOL_RELEASE_VER);
    const auto older = [] { return One(Model(0x0205, kOlder)); };
    const auto same = [] { return One(Model(0x0205, SA_TOOL_RELEASE_VER)); };
    const auto newer = [] { return One(Model(0x0205, kNewer)); };
    const auto none = [] { return Bus(); };
    const Row rows[] = {
        // 0: done, or found.
        {"--search --json", {"--search", "--json"}, older, "", exit_status::kDone, Out::Json, "", "found",
         [](const json& j) { EXPECT_EQ(j["update"]["offered"], true); }},
        {"--list --json", {"--list", "--json"}, older, "", exit_status::kDone, Out::Json, "", "found",
         [](const json& j) {
             ASSERT_EQ(j["adapters"].size(), 1u);
             EXPECT_EQ(j["adapters"][0]["serial"], backup_test::kSerial);
         }},
        {"-h after another option", {"--update", "--json", "-h"}, older, "", exit_status::kDone, Out::Help, ""},
        {"--help after a wrong one", {"--bogus", "--help"}, none, "", exit_status::kDone, Out::Help, ""},
        {"the file of --restore after --", {"--restore", "-y", "--", "-missing.rqsettings"}, older, "",
         exit_status::kFailed, Out::Empty, "ramsel-q-update: cannot open -missing.rqsettings"},
        // 1: failed.
        {"a bootloader too old", {"--update", "-y", "--json"}, [] { return One(Model(0x0001, kOlder)); }, "",
         exit_status::kFailed, Out::Json, "Please use V2.0.0 Firmware Update Tools", "failed"},
        {"two adapters, none picked", {"--update", "--yes"},
         [] {
             Bus bus = One(Model(0x0205, kOlder));
             bus.push_back(Plug(Model(0x0205, kOlder, "RQ2026000888")));
             return bus;
         },
         "", exit_status::kFailed, Out::Empty,
         "ramsel-q-update: 2 adapters are connected: pick one with --serial SERIAL or --port LOCATION"},
        {"the adapter stops answering", {"--search"},
         [] {
             auto m = Model(0x0205, kOlder);
             m->set_faults({.get_fail = 1000});
             return One(m);
         },
         "", exit_status::kFailed, Out::Empty,
         // Then what the link said.
         "ramsel-q-update: The adapter stopped answering while its configuration or system record was read: unplug "
         "it, plug it in again and run 'ramsel-q-update --search': "},
        {"a step of the update fails", {"--update", "--yes", "--json"},
         [] {
             auto m = Model(0x0205, kOlder);
             m->set_faults({.write_fail = 100000});  // every output report: the first record write fails
             return One(m);
         },
         "", exit_status::kFailed, Out::Json,
         // Then what the link said, and the command that tries again.
         "Update Fail: The adapter stopped answering while its system record was written (",
         "failed",
         [](const json& j) {
             EXPECT_EQ(j["failed_step"], "system record");
             EXPECT_TRUE(j["reason"].is_string() && !j["reason"].get<std::string>().empty()) << j;
             EXPECT_EQ(j["hint"].get<std::string>().find("The adapter stopped answering while its system record"), 0u)
                 << j;
         },
         true},
        // 2: a command line that is not understood.
        {"--restore --yes without a file", {"--restore", "--yes"}, older, "", exit_status::kUsage, Out::Empty,
         "ramsel-q-update: option '--restore' requires a backup file"},
        {"an unknown option", {"--search", "--bogus"}, older, "", exit_status::kUsage, Out::Empty,
         "unrecognized option '--bogus'"},
        {"--port that is no USB location", {"--search", "--port", "/dev/hidraw3"}, older, "", exit_status::kUsage,
         Out::Empty, std::string("'/dev/hidraw3' is no USB location such as ") + sa_usb_location_example()},
        // 3: no adapter of this model.
        {"no adapter", {"--update", "--yes", "--json"}, none, "", exit_status::kNotFound, Out::Json,
         "Unable To Connect to Device", "not found"},
        {"another model", {"--search", "--json"},
         [] {
             auto m = Model(0x0205, kOlder);
             m->set_product(6, false);
             return One(m);
         },
         "", exit_status::kNotFound, Out::Json, "Incorrect Adapter", "not found"},
        {"no adapter with the serial", {"--update", "--yes", "--serial", "RQ1999000001"}, older, "",
         exit_status::kNotFound, Out::Empty, "no Ramsel-Q adapter with serial RQ1999000001 found"},
        {"no adapter at the port", {"--search", "--json", "--port", "1-77"}, older, "", exit_status::kNotFound,
         Out::Json, "no Ramsel-Q adapter found at USB port 1-77", "not found"},
        // The value after '=' is the whole value, for either option.
        {"no adapter with the serial given after '='", {"--update", "--yes", "--serial=RQ1999000001"}, older, "",
         exit_status::kNotFound, Out::Empty, "no Ramsel-Q adapter with serial RQ1999000001 found"},
        {"no adapter at the port given after '='", {"--search", "--json", "--port=1-77"}, older, "",
         exit_status::kNotFound, Out::Json, "no Ramsel-Q adapter found at USB port 1-77", "not found"},
        {"--list without an adapter", {"--list"}, none, "", exit_status::kNotFound, Out::Empty,
         "no Ramsel-Q adapter found"},
        // 4: nothing written, by rule or by choice.
        {"--json without --yes", {"--update", "--json"}, older, "y\n", exit_status::kNothingWritten, Out::Json,
         "--json does not ask: add --yes to update; nothing was written", "refused",
         [](const json& j) { EXPECT_EQ(j["why"], "--json does not ask: add --yes to update; nothing was written"); }},
        {"already at this release", {"--update", "-y", "--json"}, same, "", exit_status::kNothingWritten, Out::Json,
         "add --reinstall", "refused",
         [](const json& j) {
             EXPECT_EQ(j["status"], "Firmware is newest: this release is installed (--update --reinstall writes it "
                                    "again)");
         }},
        {"newer without --allow-older", {"--update", "-y"}, newer, "", exit_status::kNothingWritten, Out::Empty,
         "add --allow-older to install the older release; nothing was written"},
        {"the question declined", {"--update"}, older, "n\n", exit_status::kNothingWritten, Out::Empty,
         "not updated; nothing was written"},
        {"declined, with JSON", {"--update", "--json"}, newer, "", exit_status::kNothingWritten, Out::Json,
         "add --allow-older", "refused"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ExpectRow(r);
    }
}

// Two adapters carrying the defaults' serial (their system records
// damaged): --serial cannot tell them apart, only --port can; the tool needs
// each one's place for that.
TEST(CommandTable, TwoAdaptersWithTheDefaultsSerialArePickedByTheirPortAlone) {
    ExpectRow({"two adapters with the defaults' serial", {"--update", "--yes", "--json", "--serial", "000000000000"},
               [] {
                   Bus bus = One(Model(0x0205, Damaged(kOlder)));
                   bus.push_back(Plug(Model(0x0205, Damaged(kOlder))));
                   return bus;
               },
               "", exit_status::kFailed, Out::Json,
               "2 adapters carry serial 000000000000: pick one with --port LOCATION", "failed"});
}

// 5: another tool is using the adapter (its lock held under the adapter's
// place, as the tool names it).
TEST(CommandTable, WhileAnotherToolHasTheAdapterEachCommandEndsBusy) {
    const auto older = [] { return One(Model(0x0205, kOlder)); };
    const Row rows[] = {
        {"busy", {"--search", "--json"}, older, "", exit_status::kBusy, Out::Json,
         "Another Ramsel-Q tool is using the adapter: try again when it has finished.\n", "busy"},
        {"busy, for --update", {"--update", "-y"}, older, "", exit_status::kBusy, Out::Empty,
         "ramsel-q-update: Another Ramsel-Q tool is using the adapter: try again when it has finished.\n"},
        {"busy, the one picked by its serial", {"--update", "-y", "--json", "--serial", backup_test::kSerial}, older,
         "", exit_status::kBusy, Out::Json,
         "ramsel-q-update: Another Ramsel-Q tool is using an adapter that may be the one with serial RQ2026000777: "
         "try again when it has finished.\n",
         "busy"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ExpectRow(r, true);
    }
}

// --- one adapter among several -------------------------------------------------------

struct Kept {
    Bytes eeprom, flash_received, flash_plain;
    explicit Kept(const emu::AdapterModel& m)
        : eeprom(m.eeprom()), flash_received(m.flash_received()), flash_plain(m.flash_plain()) {}
};

void ExpectUntouched(const emu::EmulatedAdapter& a, const Kept& before, const char* name) {
    SCOPED_TRACE(name);
    const emu::AdapterModel& m = a.model();
    EXPECT_EQ(m.eeprom(), before.eeprom) << "its EEPROM changed";
    EXPECT_EQ(m.flash_received(), before.flash_received) << "flash was sent to it";
    EXPECT_EQ(m.flash_plain(), before.flash_plain) << "its flash changed";
    EXPECT_EQ(m.reboots(), 0);
    EXPECT_EQ(WriteCommands(m), 0);
    EXPECT_EQ(m.transcript_count(Kind::Write), 0u);
}

// Three adapters of a repair shop's drawer, each needing the whole update:
// --list shows the three; --search without a pick lists them too and says
// how to pick one; --search --port shows the one there; --update --yes
// --serial B writes B alone, and a fourth adapter plugged in at a lower port
// while B restarts is never opened.
TEST(SeveralAdapters, ListShowsThemAndTheUpdatePickedWritesThatOneOnly) {
    const char* serials[] = {"RQ2026000101", "RQ2026000102", "RQ2026000103"};
    const unsigned ports[] = {3, 5, 7};
    Bus bus;
    for (int i = 0; i < 3; ++i) {
        auto m = Model(0x0204, kOlder, serials[i]);
        m->set_flash_plain(0, Bytes(4096, static_cast<uint8_t>(0x5A + i)));
        bus.push_back(Plug(m, ports[i]));
    }

    const Outcome list = Command({"--list"});
    EXPECT_EQ(list.status, exit_status::kDone) << list.err;
    EXPECT_EQ(list.err, "");
    const std::vector<std::string> lines = LinesOf(list.out);
    ASSERT_EQ(lines.size(), 3u) << list.out;
    for (int i = 0; i < 3; ++i) {
        // Serial, release, bootloader, location, and nothing more to say.
        std::istringstream columns(lines[i]);
        std::vector<std::string> words;
        for (std::string w; columns >> w;) words.push_back(w);
        EXPECT_EQ(words, (std::vector<std::string>{serials[i], sa_release_text(kOlder), "V2.4", LocationOf(*bus[i])}))
            << lines[i];
    }
    const json j = json::parse(Command({"--list", "--json"}).out, nullptr, false);
    ASSERT_EQ(j["adapters"].size(), 3u) << j;
    EXPECT_EQ(j["adapters"][1]["serial"], serials[1]);
    EXPECT_EQ(j["adapters"][1]["location"], LocationOf(*bus[1]));
    EXPECT_EQ(j["adapters"][1]["bootloader"], "V2.4");

    const Outcome search = Command({"--search"});
    // None was searched: the list, and a failed search.
    EXPECT_EQ(search.status, exit_status::kFailed);
    EXPECT_EQ(search.out, list.out);
    EXPECT_TRUE(Has(search.err, "3 adapters are connected: pick one with --serial SERIAL")) << search.err;
    const Outcome at = Command({"--search", "--port", LocationOf(*bus[2])});
    EXPECT_EQ(at.status, exit_status::kDone) << at.err;
    EXPECT_TRUE(Has(at.out, std::string("Serial:     ") + serials[2] + "\n")) << at.out;

    std::vector<Kept> before;
    for (auto& a : bus) {
        a->model().clear_transcript();
        before.emplace_back(a->model());
    }
    // Plugged in while B restarts: after B's reboot command, before the tool
    // looks for it again (its restart takes two seconds).
    std::unique_ptr<emu::EmulatedAdapter> fourth;
    std::atomic<bool> update_ended{false};
    std::thread plugger([&] {
        while (!update_ended && bus[1]->model().reboots() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!update_ended) fourth = Plug(Model(0x0204, kOlder, "RQ2026000104"), 1);
    });
    const Outcome update = Command({"--update", "--yes", "--json", "--serial", serials[1]});
    update_ended = true;
    plugger.join();
    ASSERT_NE(fourth, nullptr) << "B never restarted";
    EXPECT_EQ(update.status, exit_status::kDone) << update.err;
    const json u = json::parse(update.out, nullptr, false);
    EXPECT_EQ(u["result"], "done") << update.out;
    EXPECT_EQ(u["serial"], serials[1]);

    const emu::AdapterModel& b = bus[1]->model();
    EXPECT_EQ(RecordOf(b).release_ver, SA_TOOL_RELEASE_VER);
    EXPECT_EQ(RecordOf(b).fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
    EXPECT_EQ(b.config().bootVer, SA_BUNDLE_BOOT_VER);
    EXPECT_EQ(b.reboots(), 1);
    ExpectUntouched(*bus[0], before[0], "A");
    ExpectUntouched(*bus[2], before[2], "C");
    EXPECT_EQ(fourth->model().transcript_count(Kind::Open), 0u) << "the adapter plugged in meanwhile was opened";
    EXPECT_EQ(WriteCommands(fourth->model()), 0);
    for (auto& a : bus)
        for (const auto& r : a->model().refusals()) ADD_FAILURE() << "refused: " << r.reason;
}

}  // namespace

namespace {

// Where the system cannot place the adapters (no port path), --serial still
// picks one: each is read under the lock in turn, and the update writes the
// one picked alone, across its restart too.
TEST(SeveralAdapters, TheSerialPicksAmongAdaptersTheSystemCannotPlace) {
    const char* serials[] = {"RQ2026000201", "RQ2026000202"};
    Bus bus;
    for (int i = 0; i < 2; ++i) {
        auto m = Model(0x0204, kOlder, serials[i]);
        emu::AdapterOptions options;
        options.port = static_cast<unsigned>(3 + i);
        options.absence = std::chrono::milliseconds(300);
        options.placed = false;
        bus.push_back(std::make_unique<emu::EmulatedAdapter>(options, m));
    }
    const Outcome list = Command({"--list"});
    EXPECT_EQ(list.status, exit_status::kDone) << list.err;
    for (const char* s : serials) EXPECT_TRUE(Has(list.out, s)) << list.out;

    const Outcome search = Command({"--search", "--serial", serials[1]});
    EXPECT_EQ(search.status, exit_status::kDone) << search.err;
    EXPECT_TRUE(Has(search.out, std::string("Serial:     ") + serials[1] + "\n")) << search.out;

    for (auto& a : bus) a->model().clear_transcript();
    const Kept first(bus[0]->model());
    const Outcome update = Command({"--update", "--yes", "--serial", serials[1]});
    EXPECT_EQ(update.status, exit_status::kDone) << update.err;
    EXPECT_EQ(RecordOf(bus[1]->model()).fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
    EXPECT_EQ(bus[1]->model().reboots(), 1);
    ExpectUntouched(*bus[0], first, "the other");
}

}  // namespace
