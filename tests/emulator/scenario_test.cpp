// The emulator as a process of its own: scenario files, the state file that
// carries the adapter from one run to the next, and a child process that finds
// the adapter through the launcher with nothing but raw hidapi.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/scratch_dir.h"
#include "emulator/scenario.h"
#include "support/raw_hid.h"

namespace {

// One scratch directory per process, removed at exit.
std::string temp_dir() {
    // The function-local static is built on the first call and kept until the process exits, so
    // all tests run in one process share the directory. Two tests that write the same file name
    // overwrite each other, which is why the names differ between tests.
    static const ScratchDir dir("ramselq-emu-test-");
    return dir.path().string();
}

std::string write_file(const std::string& name, const std::string& text) {
    // An existing file of that name is replaced. The unnamed stream is destroyed at the end of its
    // statement, so the text is flushed and closed before the path is handed to a reader.
    std::string path = temp_dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error, so a search for expected
    // text in it then fails.
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// --- scenario files ------------------------------------------------------------

TEST(Scenario, SetsConfigurationEepromAndBehaviour) {
    // The line break between 03 and 04 is deliberate: the hex bytes may be spread over several
    // lines. The file goes into the directory later passed to parse_scenario, because the scenario
    // names it without a path.
    std::string hex = write_file("eeprom.hex", "01 02 03\n04");
    std::string text =
        "# an adapter of the other variant\n"
        "product = 5\n"
        "variant = 1\n"
        "boot_ver = 0x0205\n"
        "cfg_ver = 0\n"
        "fw_sector_num = 30\n"
        "fw_sector_size = 2048\n"
        "reserved1 = 01 02 03 04 05 06 07\n"
        "reserved2 = aabbccddee\n"
        "eeprom_fill = 0x00\n"
        "eeprom_file = eeprom.hex\n"
        "eeprom@3968 = 23 f4   # sign of the system record\n"
        "latency = full-speed\n"
        "fault.get_fail = 3\n"
        "fault.never_return_after_reboot = true\n"
        "fault.remove_after_reports = 10\n"
        "quirk.clears_install_request = true\n"
        "quirk.rewrites_fw_state = 1\n"
        "quirk.stores_filler = true\n"
        "quirk.commit_ms = 20\n"
        "listing = two-interfaces\n"
        "absence_ms = 250\n"
        "port = 4\n"
        "serial = ABC\n"
        "state_file = state.bin\n";
    emu::Scenario s;
    std::string error;
    ASSERT_TRUE(emu::parse_scenario(text, temp_dir(), s, error)) << error;
    EXPECT_EQ(s.options.absence.count(), 250);
    EXPECT_EQ(s.options.port, 4u);
    EXPECT_EQ(s.options.serial, "ABC");
    EXPECT_EQ(s.options.listing, emu::Listing::TwoInterfaces);
    // A relative state_file is resolved against the directory given to parse_scenario.
    EXPECT_EQ(s.state_file, (std::filesystem::path(temp_dir()) / "state.bin").string());

    emu::AdapterModel model;
    // With true the scenario's configuration and EEPROM contents are applied along with its faults
    // and quirks; the call with false further down checks the other case.
    ASSERT_TRUE(emu::apply_scenario(s, model, true, error)) << error;
    // The configuration reply as it goes on the wire.
    const std::array<uint8_t, 20> reply = {0x05, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                           0x1E, 0x00, 0x00, 0x08, 0xA1, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    // Numbers of two bytes are sent low byte first: 05 02 is 0x0205, 1E 00 is 30 and 00 08 is
    // 2048. Byte 14 holds product and variant together: 5 in the top three bits gives 0xA0, and
    // variant 1 in the lowest bit makes it 0xA1.
    EXPECT_EQ(model.config_bytes(), reply);
    // The file supplies the first four bytes and the fifth is still the fill value, so the file is
    // laid over the fill and does not replace the whole EEPROM.
    EXPECT_EQ(model.eeprom(0, 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(model.eeprom(3968, 2), (std::vector<uint8_t>{0x23, 0xF4}));
    EXPECT_EQ(model.latency(), emu::Latency::UsbFullSpeed);
    EXPECT_EQ(model.faults().get_fail, 3);
    EXPECT_TRUE(model.faults().never_return_after_reboot);
    EXPECT_EQ(model.faults().remove_after_reports, 10);
    const emu::Quirks q = model.quirks();
    EXPECT_TRUE(q.clears_install_request);
    EXPECT_EQ(q.rewrites_fw_state, 1);
    EXPECT_TRUE(q.stores_filler);
    EXPECT_EQ(q.commit_time.count(), 20);

    // Over a loaded state only the behaviour is applied.
    emu::AdapterModel kept;
    ASSERT_TRUE(emu::apply_scenario(s, kept, false, error)) << error;
    // 0x0204 is what a model starts with; the scenario's 0x0205 must not reach it, while get_fail
    // must.
    EXPECT_EQ(kept.config().bootVer, 0x0204);
    EXPECT_EQ(kept.faults().get_fail, 3);
}

// Cut off before the 4th exchange of a run, in the middle of a 3-block EEPROM
// write: the two blocks taken are kept, the adapter is gone, and the state
// file carries what it kept into the next run, without the cut.
TEST(Scenario, ACutKeepsWhatWasCompletedAndTheStateCarriesIt) {
    emu::Scenario s;
    std::string error;
    ASSERT_TRUE(emu::parse_scenario("eeprom_fill = 0x11\nfault.cut_before_exchange = 4\n", temp_dir(), s, error))
        << error;
    emu::AdapterModel model;
    ASSERT_TRUE(emu::apply_scenario(s, model, true, error)) << error;

    // Write EEPROM: 150 bytes at address 100, as the adapter reads a command.
    const uint8_t command[21] = {0, 0x02, 0x10, 0, 0, 0, 0x02, 0x01, 0, 0, 100, 0, 0, 0, 150, 0, 0, 0, 0, 0, 0};
    // This command is the first exchange, so blocks 0 and 1 are the second and third, and block 2
    // is the fourth, the one that is cut. Another exchange added before the loop would move the
    // cut to an earlier block.
    ASSERT_EQ(model.feature_set(command, sizeof command).result, 21);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the adapter's time to act on a command
    // One report number byte, left at 0, and 64 data bytes. 150 bytes therefore take three
    // reports: 64, 64 and 22.
    std::vector<uint8_t> block(65);
    for (uint8_t b = 0; b < 3; ++b) {
        // Each block gets its own value, so the EEPROM shows afterwards which blocks were stored
        // and where.
        std::fill(block.begin() + 1, block.end(), static_cast<uint8_t>(0xA0 + b));
        const emu::Exchange x = model.output_report(block.data(), block.size());
        if (b < 2) {
            EXPECT_EQ(x.result, 65) << "block " << int(b);
            continue;
        }
        EXPECT_EQ(x.result, -1);
        EXPECT_EQ(x.error, ENODEV);
        EXPECT_TRUE(x.remove) << "the adapter leaves the bus";
    }
    // Expected result: 64 bytes of 0xA0, 64 of 0xA1, and the last 22 still at the fill value 0x11,
    // since nothing of the cut block may be stored.
    std::vector<uint8_t> kept(150, 0x11);
    std::fill_n(kept.begin(), 64, 0xA0);
    std::fill_n(kept.begin() + 64, 64, 0xA1);
    EXPECT_EQ(model.eeprom(100, 150), kept);

    const std::string state = temp_dir() + "/cut.state";
    ASSERT_TRUE(model.save_state(state));
    emu::AdapterModel next;
    ASSERT_TRUE(next.load_state(state));
    EXPECT_EQ(next.eeprom(100, 150), kept);
    EXPECT_EQ(next.faults().remove_after_reports, -1);
    const uint8_t get_config[21] = {0, 0x05};
    EXPECT_EQ(next.feature_set(get_config, sizeof get_config).result, 21) << "back on the bus and answering";
}

TEST(Scenario, RejectsBadLinesNamingThem) {
    // A line without an equals sign can only be reported by its number; the other cases expect the
    // key in the message. Several values lie just past a limit: 0x10000 needs 17 bits, product 8
    // does not fit three bits, and two bytes at 4095 run over the end of the EEPROM.
    struct Case {
        const char* text;
        const char* message_part;
    } cases[] = {
        {"boot_ver 0x0205\n", "line 1"},
        {"\n\nboot_ver = 0x10000\n", "boot_ver"},
        {"product = 8\n", "product"},
        {"variant = 2\n", "variant"},
        {"reserved1 = 01 02\n", "reserved1"},
        {"eeprom@4095 = 01 02\n", "eeprom@4095"},
        {"eeprom@10 = 0g\n", "eeprom@10"},
        {"latency = slow\n", "latency"},
        {"fault.get_fail = many\n", "fault.get_fail"},
        {"fault.unknown = 1\n", "fault.unknown"},
        {"fault.cut_before_exchange = 0\n", "fault.cut_before_exchange"},
        {"quirk.stores_filler = yes\n", "quirk.stores_filler"},
        {"quirk.rewrites_fw_state = 256\n", "quirk.rewrites_fw_state"},
        {"quirk.unknown = 1\n", "quirk.unknown"},
        {"listing = thrice\n", "listing"},
        {"colour = blue\n", "colour"},
        {"eeprom_file = /nonexistent/file\n", "eeprom_file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        emu::Scenario s;
        std::string error;
        EXPECT_FALSE(emu::parse_scenario(c.text, temp_dir(), s, error));
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

// --- state file -----------------------------------------------------------------

TEST(StateFile, RoundTripKeepsConfigurationEepromAndFlash) {
    emu::AdapterModel a;
    // Boot version 0x0205 differs from a new model's 0x0204, so a load that returned true but
    // changed nothing would fail the comparison below.
    a.set_boot_ver(0x0205);
    a.set_product(6, true);
    a.set_eeprom(3968, {0x23, 0xF4, 0x11});
    a.set_flash_plain(0x16000, {1, 2, 3});
    std::string path = temp_dir() + "/roundtrip.state";
    ASSERT_TRUE(a.save_state(path));

    emu::AdapterModel b;
    ASSERT_TRUE(b.load_state(path));
    EXPECT_EQ(a.config_bytes(), b.config_bytes()) << "config";
    EXPECT_EQ(a.eeprom(), b.eeprom());
    EXPECT_EQ(a.flash_plain(), b.flash_plain());
    EXPECT_EQ(a.flash_received(), b.flash_received());
}

TEST(StateFile, DamagedFilesAreNotLoaded) {
    emu::AdapterModel a;
    std::string path = temp_dir() + "/damaged.state";
    ASSERT_TRUE(a.save_state(path));
    // The intact bytes stay in memory because each case overwrites the file. The huge size case
    // replaces the four bytes at offset 4124 with 0x7FFFFFFF, low byte first, and keeps the file's
    // length, so only the size field is wrong. The offset must follow any change to the layout of
    // the state file.
    std::string good = read_file(path);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"wrong magic", "X" + good.substr(1)},
        {"huge flash size", good.substr(0, 4124) + std::string("\xff\xff\xff\x7f", 4) + good.substr(4128)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("damaged.state", c.bytes);
        emu::AdapterModel b;
        // A marker value that neither a new model nor the saved file holds, so a load that fails
        // halfway but has already changed the configuration is noticed.
        b.set_boot_ver(0x0999);
        EXPECT_FALSE(b.load_state(path));
        EXPECT_EQ(b.config().bootVer, 0x0999) << "left as it was";
    }
    EXPECT_FALSE(a.load_state(temp_dir() + "/does-not-exist"));
}

// --- across processes ----------------------------------------------------------------

TEST(CrossProcess, ChildUnderTheLauncherFindsTheAdapterAndItsStateCarriesOver) {
    std::string dir = temp_dir();
    std::string state = dir + "/cross.state";
    std::string transcript = dir + "/cross.transcript";
    // The scratch directory outlives a single test, so a repeated run in the same process would
    // otherwise start from the state left by the previous one.
    std::remove(state.c_str());
    std::string scenario = write_file("cross.scenario", "boot_ver = 0x0203\nstate_file = cross.state\n");

    // Both runs use the same scenario, and so the same state file; only the child's step differs.
    // What follows the double dash is the child's own command line. The two variables without a
    // value belong to umockdev's preload, and the test's own settings for them must not reach the
    // launcher.
    auto run = [&](const char* step) {
        return RunProgram(RAMSELQ_LAUNCHER, {scenario, "--transcript", transcript, "--", RAMSELQ_CROSS_CHILD, step},
                          {{"UMOCKDEV_DIR", std::nullopt},
                           {"LD_PRELOAD", std::nullopt},
                           {"RAMSELQ_EMULATOR", RAMSELQ_EMULATOR_BIN}});
    };
    const ProgramRun wrote = run("write");
    // An assertion that ends the test, since the read step depends on what this run wrote.
    ASSERT_EQ(wrote.status, 0) << wrote.Text();
    EXPECT_NE(wrote.Text().find("child: write ok"), std::string::npos) << wrote.Text();
    EXPECT_NE(read_file(transcript).find("WRITE"), std::string::npos) << "transcript written at exit";
    // A second run sees the EEPROM as the first one left it (and the scenario
    // does not reset it).
    const ProgramRun read = run("read");
    ASSERT_EQ(read.status, 0) << read.Text();
    std::string lines = read_file(transcript);
    EXPECT_NE(lines.find("OPEN"), std::string::npos);
    // A refusal anywhere in the transcript fails the test, even when the child itself ended with
    // status 0.
    EXPECT_EQ(lines.find("refused"), std::string::npos) << lines;
}
