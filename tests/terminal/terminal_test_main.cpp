// GoogleTest main for the terminal's tests: no display, an emulated adapter
// (whose hidraw node exists only under libumockdev-preload, so the binary
// starts itself again with the preload in place), and a state folder, an
// adapter lock and the simulated adapter's mark of the tests' own.
#include <vector>

#include <gtest/gtest.h>

#include "common/emulated_run.h"
#include "emulator/preload.h"

int main(int argc, char** argv) {
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!emu::prepare_emulator_host(original.data())) return 1;
    const EmulatedRun run;
    return RUN_ALL_TESTS();
}
