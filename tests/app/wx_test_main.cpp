// GoogleTest main for the dialog tests: starts the toolkit once per process so
// that dialogs can be built.
#include "common/wx_toolkit.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs at build time, without a display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    return wx_toolkit::RunAllTests(argc, argv);
}
