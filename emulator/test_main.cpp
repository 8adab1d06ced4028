// GoogleTest main for tests that talk to an emulated adapter: the hidraw node
// exists only for code running under libumockdev-preload, so a binary started
// without it (directly, by ctest, by gtest_discover_tests) starts itself again
// with the preload in place.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr const char* kReexecMark = "RAMSELQ_UMOCKDEV_REEXEC";

void append_env(const char* name, const std::string& item, const char* separator) {
    const char* old = std::getenv(name);
    std::string value = old && *old ? std::string(old) + separator + item : item;
    setenv(name, value.c_str(), 1);
}

// umockdev_in_mock_environment() only says yes once a testbed exists (and
// caches its first answer), so ask the loader instead.
bool preload_loaded() {
    void* handle = dlopen(kPreload, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

}  // namespace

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
    if (!preload_loaded()) {
        if (std::getenv(kReexecMark)) {
            std::fprintf(stderr, "%s did not load; cannot emulate the adapter\n", kPreload);
            return 1;
        }
        setenv(kReexecMark, "1", 1);
        const char* preload = std::getenv("LD_PRELOAD");
        setenv("LD_PRELOAD", preload && *preload ? (std::string(kPreload) + ":" + preload).c_str() : kPreload, 1);
        // The sanitizer runtimes want to be first in the library list; the
        // preload goes before them, which they tolerate when told so.
        append_env("ASAN_OPTIONS", "verify_asan_link_order=0", ":");
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "cannot re-execute %s: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
