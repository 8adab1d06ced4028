// The stand-in as the shared library that takes hidapi's place
// (emulator/standin_dll.cpp): a program linked with it alone
// (standin_dll_probe) finds the adapter of the scenario file that
// RAMSELQ_STANDIN_SCENARIO names, and the files the scenario asks for are
// kept as the emulator process keeps them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/scratch_dir.h"
#include "emulator/standin_hid.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The EEPROM's place in the state file ("RQEMUST1", then the configuration).
constexpr size_t kStateEeprom = 8 + 20;

class StandinDll : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    fs::path Scenario(const std::string& text) {
        const fs::path file = dir_ / "adapter.scenario";
        std::ofstream(file) << text;
        return file;
    }

    // The probe's environment: scenario empty, the variable unset.
    static std::vector<ChildProcess::EnvChange> Env(const fs::path& scenario) {
        if (scenario.empty()) return {{"RAMSELQ_STANDIN_SCENARIO", std::nullopt}};
        return {{"RAMSELQ_STANDIN_SCENARIO", scenario.string()}};
    }

    ProgramRun Probe(const fs::path& scenario, const std::vector<std::string>& args) const {
        return RunProgram(RAMSELQ_STANDIN_PROBE, args, Env(scenario));
    }

    std::string Text(const fs::path& file) const {
        std::ifstream f(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    const ScratchDir scratch_{"ramselq-standin-dll-"};
    const fs::path dir_ = scratch_.path();
};

TEST_F(StandinDll, AttachesTheScenariosAdapterAndKeepsItsStateAndTranscript) {
    const fs::path scenario = Scenario(
        "serial = DLL-SERIAL\n"
        "port = 6\n"
        "boot_ver = 0x0203\n"
        "eeprom@100 = 5a\n"
        "state_file = adapter.state\n"
        "transcript_file = wire.txt\n");
    // The shared library's adapter is the same in every process.
    const std::string listed =
        "listed " + emu::standin::device_path(6, emu::Listing::Once, 0, emu::standin::kSharedBus) + " DLL-SERIAL";

    ProgramRun first = Probe(scenario, {"100"});
    ASSERT_EQ(first.status, 0) << first.Text();
    EXPECT_TRUE(first.Has(listed)) << first.Text();
    EXPECT_TRUE(first.Has("boot_ver 0x0203")) << first.Text();
    EXPECT_TRUE(first.Has("eeprom 100 5a")) << first.Text();
    // Taken from the scenario's folder, written at hid_exit.
    const std::string transcript = Text(dir_ / "wire.txt");
    EXPECT_NE(transcript.find(" OPEN"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find(" SET     21 00 05"), std::string::npos) << transcript;
    ASSERT_TRUE(fs::exists(dir_ / "adapter.state"));

    ProgramRun writes = Probe(scenario, {"100", "0xa7"});
    ASSERT_EQ(writes.status, 0) << writes.Text();
    EXPECT_TRUE(writes.Has("eeprom 100 a7")) << writes.Text();

    // The next run starts from the state: the scenario's memory settings are
    // for a fresh adapter only.
    ProgramRun again = Probe(scenario, {"100"});
    ASSERT_EQ(again.status, 0) << again.Text();
    EXPECT_TRUE(again.Has("eeprom 100 a7")) << again.Text();
    EXPECT_TRUE(again.Has("boot_ver 0x0203")) << again.Text();
}

// A change reaches the state file while the program still runs (a program
// that is killed keeps what the adapter took), not only at hid_exit: the
// probe holds before its hid_exit until the test has seen the save.
TEST_F(StandinDll, SavesTheStateSoonAfterAChangeWhileTheProgramRuns) {
    const fs::path scenario = Scenario("state_file = adapter.state\n");
    const fs::path state = dir_ / "adapter.state", release = dir_ / "release";
    ChildProcess probe(RAMSELQ_STANDIN_PROBE, {"200", "0x33", release.string()}, Env(scenario));
    ASSERT_TRUE(probe.Started());
    ProgramRun run;
    std::string line;
    while (probe.ReadLine(line) && line != "written") run.lines.push_back(line);
    const bool was_written = line == "written";

    const auto written = std::chrono::steady_clock::now();
    bool saved = false;
    while (was_written && !saved && std::chrono::steady_clock::now() - written < 20s) {
        const std::string bytes = Text(state);
        saved = bytes.size() > kStateEeprom + 200 && static_cast<uint8_t>(bytes[kStateEeprom + 200]) == 0x33;
        if (!saved) std::this_thread::sleep_for(10ms);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - written);
    std::ofstream(release) << "go\n";
    while (probe.ReadLine(line)) run.lines.push_back(line);
    run.status = probe.Wait();

    ASSERT_TRUE(was_written) << run.Text();
    EXPECT_TRUE(saved) << "the state was not saved while the program ran";
    std::printf("state saved %lld ms after the write was taken\n", static_cast<long long>(took.count()));
    EXPECT_EQ(run.status, 0) << run.Text();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "exited");
}

TEST_F(StandinDll, WithoutAScenarioItAttachesTheDefaultAdapter) {
    ProgramRun run = Probe({}, {"0"});
    ASSERT_EQ(run.status, 0) << run.Text();
    const std::string listed = emu::standin::device_path(1, emu::Listing::Once, 0, emu::standin::kSharedBus);
    EXPECT_TRUE(run.Has("listed " + listed + " RQ0000000001"))
        << run.Text();
    EXPECT_TRUE(run.Has("boot_ver 0x0204")) << run.Text();
    EXPECT_TRUE(run.Has("eeprom 0 ff")) << run.Text();
}

TEST_F(StandinDll, AScenarioThatDoesNotLoadFailsHidInitAndSaysWhy) {
    struct Case {
        const char* name;
        std::string text;  // empty: no file at all
        std::string says;
    };
    const Case cases[] = {
        {"a bad value", "absence_ms = 100\nboot_ver = banana\n", "bad value for boot_ver: banana"},
        {"no such file", "", "cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scenario = c.text.empty() ? dir_ / "missing.scenario" : Scenario(c.text);
        ProgramRun run = Probe(scenario, {"0"});
        EXPECT_EQ(run.status, 3) << run.Text();
        ASSERT_FALSE(run.lines.empty());
        const std::string said = run.lines.back();
        EXPECT_EQ(said.rfind("init failed: RAMSELQ_STANDIN_SCENARIO=" + scenario.string() + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
