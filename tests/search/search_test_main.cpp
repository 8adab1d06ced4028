// GoogleTest main for the search tests: they need both an emulated adapter,
// whose hidraw node exists only under libumockdev-preload, and the toolkit
// with a display (Xvfb), so this main starts the binary again under the
// preload and then starts the toolkit once for the whole process.
#include <vector>

#include "common/emulated_run.h"
#include "common/wx_toolkit.h"
#include "emulator/preload.h"

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of argv; the restart needs them all.
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);

    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs at build time, without a display or an adapter.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!emu::prepare_emulator_host(original.data())) return 1;
    const EmulatedRun run;
    return wx_toolkit::RunAllTests(argc, argv);
}
