#include "emulator/preload.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace emu {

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

bool ensure_umockdev_preload(char** argv) {
    if (preload_loaded()) return true;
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
