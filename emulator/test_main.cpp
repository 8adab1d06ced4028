// GoogleTest main for tests that talk to an emulated adapter: the hidraw node
// exists only for code running under libumockdev-preload, so a binary started
// without it (directly, by ctest, by gtest_discover_tests) starts itself again
// with the preload in place.
#include <gtest/gtest.h>

#include "emulator/preload.h"

int main(int argc, char** argv) {
    if (!emu::ensure_umockdev_preload(argv)) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
