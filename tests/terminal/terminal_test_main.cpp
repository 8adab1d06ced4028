// GoogleTest main for the terminal's tests: no display, an emulated adapter
// (whose hidraw node exists only under libumockdev-preload, so the binary
// starts itself again with the preload in place), and a state folder, an
// adapter lock and the simulated adapter's mark of the tests' own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/preload.h"

int main(int argc, char** argv) {
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!emu::ensure_umockdev_preload(original.data())) return 1;
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("ramselq-terminal-state-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::filesystem::path run = state / "run";
    std::error_code made;
    std::filesystem::create_directories(run, made);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // Only emulated adapters are in reach: --update may write the test release.
    ::setenv("RAMSELQ_SIMULATED_ADAPTER", "1", 1);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return status;
}
