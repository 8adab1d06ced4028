#include "emulator/preload.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace emu {

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr const char* kReexecMark = "RAMSELQ_UMOCKDEV_REEXEC";
constexpr const char* kLockDirVar = "RAMSELQ_TEST_LOCK_DIR";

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

std::string own_lock_dir;

void remove_own_lock_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(own_lock_dir, ignored);
}

// Every process's emulated adapters hang on the same ports ("1-1", ...), so
// processes running side by side must not share the tool's adapter locks:
// each gets a lock directory of its own (honoured by builds with the test
// hooks), which the programs it starts inherit.
void use_own_lock_dir() {
    if (std::getenv(kLockDirVar)) return;
    std::string dir = (std::filesystem::temp_directory_path() / "ramselq-locks-XXXXXX").string();
    if (!mkdtemp(dir.data())) return;
    own_lock_dir = dir;
    setenv(kLockDirVar, dir.c_str(), 1);
    std::atexit(remove_own_lock_dir);
}

}  // namespace

bool prepare_emulator_host(char** argv) {
    if (preload_loaded()) {
        use_own_lock_dir();
        return true;
    }
    if (std::getenv(kReexecMark)) {
        std::fprintf(stderr, "%s did not load; cannot emulate the adapter\n", kPreload);
        return false;
    }
    setenv(kReexecMark, "1", 1);
    const char* preload = std::getenv("LD_PRELOAD");
    setenv("LD_PRELOAD", preload && *preload ? (std::string(kPreload) + ":" + preload).c_str() : kPreload, 1);
    // AddressSanitizer wants its runtime first in the library list; the
    // preload goes before it, which it tolerates when told so.
    append_env("ASAN_OPTIONS", "verify_asan_link_order=0", ":");
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot re-execute %s: %s\n", argv[0], std::strerror(errno));
    return false;
}

}  // namespace emu
