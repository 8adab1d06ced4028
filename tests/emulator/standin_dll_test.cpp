// The stand-in as the shared library that takes hidapi's place
// (emulator/standin_dll.cpp): a program linked with it alone
// (standin_dll_probe) finds the adapter of the scenario file that
// RAMSELQ_STANDIN_SCENARIO names, and the files the scenario asks for are
// kept as the emulator process keeps them.
#include <sys/wait.h>
#include <unistd.h>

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

#include "emulator/standin_hid.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The EEPROM's place in the state file ("RQEMUST1", then the configuration).
constexpr size_t kStateEeprom = 8 + 20;

class StandinDll : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ramselq-standin-dll-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Scenario(const std::string& text) {
        const fs::path file = dir_ / "adapter.scenario";
        std::ofstream(file) << text;
        return file;
    }

    // The probe's command line; scenario empty: the variable unset.
    std::string Command(const fs::path& scenario, const std::string& args) const {
        std::string env = scenario.empty() ? "env -u RAMSELQ_STANDIN_SCENARIO "
                                           : "env RAMSELQ_STANDIN_SCENARIO='" + scenario.string() + "' ";
        return env + RAMSELQ_STANDIN_PROBE + " " + args + " 2>&1";
    }

    struct Run {
        int status = -1;
        std::vector<std::string> lines;
        bool has(const std::string& line) const {
            for (const std::string& l : lines)
                if (l == line) return true;
            return false;
        }
    };
    Run Probe(const fs::path& scenario, const std::string& args) const {
        Run run;
        FILE* out = ::popen(Command(scenario, args).c_str(), "r");
        if (!out) return run;
        char line[512];
        while (std::fgets(line, sizeof line, out)) run.lines.emplace_back(std::string(line).substr(0, std::strlen(line) - 1));
        const int status = ::pclose(out);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string Text(const fs::path& file) const {
        std::ifstream f(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST_F(StandinDll, AttachesTheScenariosAdapterAndKeepsItsStateAndTranscript) {
    const fs::path scenario = Scenario(
        "serial = DLL-SERIAL\n"
        "port = 6\n"
        "boot_ver = 0x0203\n"
        "eeprom@100 = 5a\n"
        "state_file = adapter.state\n"
        "transcript_file = wire.txt\n");
    const std::string listed =
        "listed " + emu::standin::device_path(6, emu::Listing::Once) + " DLL-SERIAL";

    Run first = Probe(scenario, "100");
    ASSERT_EQ(first.status, 0) << Joined(first.lines);
    EXPECT_TRUE(first.has(listed)) << Joined(first.lines);
    EXPECT_TRUE(first.has("boot_ver 0x0203")) << Joined(first.lines);
    EXPECT_TRUE(first.has("eeprom 100 5a")) << Joined(first.lines);
    // Taken from the scenario's folder, written at hid_exit.
    const std::string transcript = Text(dir_ / "wire.txt");
    EXPECT_NE(transcript.find(" OPEN"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find(" SET     21 00 05"), std::string::npos) << transcript;
    ASSERT_TRUE(fs::exists(dir_ / "adapter.state"));

    Run writes = Probe(scenario, "100 0xa7");
    ASSERT_EQ(writes.status, 0) << Joined(writes.lines);
    EXPECT_TRUE(writes.has("eeprom 100 a7")) << Joined(writes.lines);

    // The next run starts from the state: the scenario's memory settings are
    // for a fresh adapter only.
    Run again = Probe(scenario, "100");
    ASSERT_EQ(again.status, 0) << Joined(again.lines);
    EXPECT_TRUE(again.has("eeprom 100 a7")) << Joined(again.lines);
    EXPECT_TRUE(again.has("boot_ver 0x0203")) << Joined(again.lines);
}

// A change reaches the state file while the program still runs (a program
// that is killed keeps what the adapter took), not only at hid_exit: the
// probe holds before its hid_exit until the test has seen the save.
TEST_F(StandinDll, SavesTheStateSoonAfterAChangeWhileTheProgramRuns) {
    const fs::path scenario = Scenario("state_file = adapter.state\n");
    const fs::path state = dir_ / "adapter.state", release = dir_ / "release";
    FILE* out = ::popen(Command(scenario, "200 0x33 '" + release.string() + "'").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::vector<std::string> lines;
    char line[512] = "";
    while (std::fgets(line, sizeof line, out) && std::string(line) != "written\n") lines.emplace_back(line);
    const bool was_written = std::string(line) == "written\n";

    const auto written = std::chrono::steady_clock::now();
    bool saved = false;
    while (was_written && !saved && std::chrono::steady_clock::now() - written < 20s) {
        const std::string bytes = Text(state);
        saved = bytes.size() > kStateEeprom + 200 && static_cast<uint8_t>(bytes[kStateEeprom + 200]) == 0x33;
        if (!saved) std::this_thread::sleep_for(10ms);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - written);
    std::ofstream(release) << "go\n";
    while (std::fgets(line, sizeof line, out)) lines.emplace_back(line);
    const int status = ::pclose(out);

    ASSERT_TRUE(was_written) << Joined(lines);
    EXPECT_TRUE(saved) << "the state was not saved while the program ran";
    std::printf("state saved %lld ms after the write was taken\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Joined(lines);
    EXPECT_EQ(lines.back(), "exited\n");
}

TEST_F(StandinDll, WithoutAScenarioItAttachesTheDefaultAdapter) {
    Run run = Probe({}, "0");
    ASSERT_EQ(run.status, 0) << Joined(run.lines);
    EXPECT_TRUE(run.has("listed " + emu::standin::device_path(1, emu::Listing::Once) + " RQ0000000001"))
        << Joined(run.lines);
    EXPECT_TRUE(run.has("boot_ver 0x0204")) << Joined(run.lines);
    EXPECT_TRUE(run.has("eeprom 0 ff")) << Joined(run.lines);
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
        Run run = Probe(scenario, "0");
        EXPECT_EQ(run.status, 3) << Joined(run.lines);
        ASSERT_FALSE(run.lines.empty());
        const std::string said = run.lines.back();
        EXPECT_EQ(said.rfind("init failed: RAMSELQ_STANDIN_SCENARIO=" + scenario.string() + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
