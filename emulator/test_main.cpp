// GoogleTest main for tests that talk to an emulated adapter. With the
// umockdev attachment the hidraw node exists only for code running under
// libumockdev-preload, so a binary started without it (directly, by ctest,
// by gtest_discover_tests) starts itself again with the preload in place;
// on the stand-in HID library's bus it runs as it is (emulator/preload.h).
#include <gtest/gtest.h>

#include "emulator/preload.h"

int main(int argc, char** argv) {
    if (!emu::prepare_emulator_host(argv)) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
