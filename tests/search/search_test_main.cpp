// GoogleTest main for the search tests: they need both an emulated adapter,
// whose hidraw node exists only under libumockdev-preload, and the toolkit
// with a display (Xvfb), so this main starts the binary again under the
// preload and then starts the toolkit once for the whole process.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/wx_toolkit.h"
#include "emulator/preload.h"

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of argv; the restart needs them all.
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);

    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs at build time, without a display or an adapter.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!emu::ensure_umockdev_preload(original.data())) return 1;
    // Every update saves the adapter's settings below the state folder: the
    // tests' backups stay out of the home of whoever runs them.
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("ramselq-test-state-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // The adapter lock of the tests' own: test processes running side by
    // side each have adapters of their own, and must not refuse each other.
    const std::filesystem::path run = state / "run";
    std::error_code made;
    std::filesystem::create_directories(run, made);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // Only emulated adapters are in reach: Update FW may write the test
    // release (app/jobs/test_release_gate.h). The gate's own tests unset it.
    ::setenv("RAMSELQ_SIMULATED_ADAPTER", "1", 1);
    const int status = wx_toolkit::RunAllTests(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return status;
}
