// GoogleTest main for tests that talk to an emulated adapter: the hidraw node
// exists only for code running under libumockdev-preload, so a binary started
// without it (directly, by ctest, by gtest_discover_tests) starts itself again
// with the preload in place.
#include <gtest/gtest.h>

#include "emulator/preload.h"

// umockdev's worker thread and GLib synchronise through code that
// ThreadSanitizer does not see (GLib's futex-based locks, uninstrumented
// atomics); without these, every attach and detach reads as a race.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libumockdev.so.0\n"
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n";
}

int main(int argc, char** argv) {
    if (!emu::ensure_umockdev_preload(argv)) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
