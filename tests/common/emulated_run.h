// What a test binary that drives jobs against emulated adapters sets up
// before its tests: the state folder (backups, support log), the adapter lock
// and the simulated adapter's mark, all of the process's own, and gone again
// at the end. Test processes running side by side each have adapters of
// their own, and must not refuse each other's lock.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/env_var.h"
#include "common/process.h"

class EmulatedRun {
public:
    EmulatedRun() {
        // Every update saves the adapter's settings below the state folder:
        // the tests' backups stay out of the home of whoever runs them.
        SetEnv(kStateHomeVar, state_.string());
        const std::filesystem::path run = state_ / "run";
        std::error_code made;
        std::filesystem::create_directories(run, made);
        SetEnv("XDG_RUNTIME_DIR", run.string());
        // Only emulated adapters are in reach: an update may write the test
        // release (app/jobs/test_release_gate.h). The gate's own tests unset it.
        SetEnv("RAMSELQ_SIMULATED_ADAPTER", "1");
    }
    ~EmulatedRun() {
        std::error_code ignored;
        std::filesystem::remove_all(state_, ignored);
    }
    EmulatedRun(const EmulatedRun&) = delete;
    EmulatedRun& operator=(const EmulatedRun&) = delete;

private:
    std::filesystem::path state_ =
        std::filesystem::temp_directory_path() / ("ramselq-test-state-" + std::to_string(ProcessId()));
};

// Everything f holds, from its start.
inline std::string FileText(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}
