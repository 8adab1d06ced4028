// The support log's job lines: one where each Search and Update FW starts and
// one where it ends, naming the adapter's serial and release and the result,
// with the adapter-side reports of the job between them. The jobs run as the
// faces run them against the emulated adapter, with the logs opened as
// start-up opens them.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/msg_log.h"
#include "app/files/support_log.h"
#include "common/env_var.h"
#include "common/process.h"
#include "common/recording_reporter.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
namespace fs = std::filesystem;

const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:)";
const std::regex kJobLine(kStamp + R"((\*\*\*ERR\*\*\* )?(Search|Update FW) -- .*)");
const std::regex kErrorLine(kStamp + R"(\*\*\*ERR\*\*\* .*)");

struct JobCase {
    std::string name;
    bool plugged = true;
    // Set: Update FW is pressed after the search, with these faults.
    std::function<emu::Faults()> update_faults = nullptr;
    // Each job line after its time stamp, in order (regular expressions).
    std::vector<std::string> job_lines;
    // A failed job also leaves the adapter-side reports of why.
    bool error_reports = false;
    // Unset: Update FW runs as in a tool not started for the simulated
    // adapter, which the test release's gate refuses.
    bool simulated = true;
};

// The full log's lines, without their CR LF.
std::vector<std::string> LinesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The bundled release is a test release, and every job line that names it says so.
const std::string kRelease = R"(V1\.19 \(test release: for the simulated adapter only\))";
const std::string kSearchStarted = R"(Search -- started \(tool 3\.1\.19, firmware release )" + kRelease + R"(\))";
const std::string kAdapter = R"(adapter serial RQ2026000777, release V1\.18, bootloader V2\.5)";

void RunJobs(const JobCase& c) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::temp_directory_path() / ("ramselq-jobs-" + std::to_string(ProcessId()));
    fs::remove_all(dir);
    ASSERT_TRUE(support_log::Open(dir, stderr));

    const Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
    emu::AdapterOptions options;
    options.plugged = c.plugged;
    options.absence = kAbsence;
    emu::EmulatedAdapter adapter(options);
    adapter.model().set_boot_ver(0x0205);
    adapter.model().set_eeprom(0, before.bytes);

    {
        recording::RecordingReporter r;
        recording::Search(r);
        if (c.update_faults) {
            ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
            adapter.model().set_faults(c.update_faults());
            std::optional<EnvVar> unmarked;
            if (!c.simulated) unmarked.emplace("RAMSELQ_SIMULATED_ADAPTER", nullptr);
            recording::Update(r);
        }
    }
    my_msg_out_close();

    const std::vector<std::string> lines = LinesOf(dir / support_log::kFullLogName);
    std::vector<std::string> jobs;
    size_t errors_in_update = 0;
    bool in_update = false;
    for (const std::string& line : lines) {
        if (std::regex_match(line, kJobLine)) {
            jobs.push_back(line.substr(20));  // after "YYYY-MM-DD hh:mm:ss:"
            in_update = line.find("Update FW -- started") != std::string::npos;
        } else if (in_update && std::regex_match(line, kErrorLine)) {
            ++errors_in_update;
        }
    }
    ASSERT_EQ(jobs.size(), c.job_lines.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_TRUE(std::regex_match(jobs[i], std::regex(c.job_lines[i]))) << jobs[i] << "\n  expected /"
                                                                             << c.job_lines[i] << "/";
    if (c.error_reports) {
        EXPECT_GT(errors_in_update, 0u) << ::testing::PrintToString(lines);
    }
    fs::remove_all(dir);
}

TEST(SupportLogJobs, EachJobLeavesItsStartAndEndWithAdapterAndResult) {
    const JobCase cases[] = {
        {.name = "search without an adapter",
         .plugged = false,
         .job_lines = {kSearchStarted, "Search -- ended: no adapter opened"}},
        {.name = "search, then an update that goes through",
         .update_faults = [] { return emu::Faults{}; },
         .job_lines = {kSearchStarted, "Search -- ended: Update FW offered; " + kAdapter,
                       R"(Update FW -- started: writing application of release )" + kRelease + "; " + kAdapter,
                       R"(Update FW -- ended: done; adapter serial RQ2026000777, release V1\.19)"}},
        // No output report is taken: the application image fails at once.
        {.name = "search, then an update that fails",
         .update_faults = [] { return emu::Faults{.write_fail = 1000000}; },
         .job_lines = {kSearchStarted, "Search -- ended: Update FW offered; " + kAdapter,
                       R"(Update FW -- started: writing application of release )" + kRelease + "; " + kAdapter,
                       R"(\*\*\*ERR\*\*\* Update FW -- ended: failed; adapter serial RQ2026000777)"},
         .error_reports = true},
        // The test release's gate: one line says why nothing was written.
        {.name = "search, then an update the test release's gate refuses",
         .update_faults = [] { return emu::Faults{}; },
         .job_lines = {kSearchStarted, "Search -- ended: Update FW offered; " + kAdapter,
                       R"(Update FW -- started: writing application of release )" + kRelease + "; " + kAdapter,
                       R"(\*\*\*ERR\*\*\* Update FW -- refused: this build carries the test firmware release V1\.19, )"
                       R"(which is not for real adapters, and was not started for the simulated adapter )"
                       R"(\(RAMSELQ_SIMULATED_ADAPTER=1\); nothing was written)",
                       R"(\*\*\*ERR\*\*\* Update FW -- ended: failed; adapter serial RQ2026000777)"},
         .simulated = false},
    };
    for (const JobCase& c : cases) RunJobs(c);
}

}  // namespace
