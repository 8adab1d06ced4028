// prepare_emulator_host on the stand-in HID library's bus: the adapters live
// in this process's own hid_* functions, so there is nothing to load and no
// second start.
#include "emulator/preload.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "emulator/standin_system.h"

namespace emu {

namespace {

constexpr const char* kLockDirVar = "RAMSELQ_TEST_LOCK_DIR";

std::filesystem::path own_lock_dir;

void remove_own_lock_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(own_lock_dir, ignored);
}

// Every process's emulated adapters hang on the same ports, so processes
// running side by side must not share the tool's adapter locks: each gets a
// lock directory of its own (honoured by builds with the test hooks), which
// the programs it starts inherit.
void use_own_lock_dir() {
    if (std::getenv(kLockDirVar)) return;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = temp / ("ramselq-locks-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir, error)) {
            own_lock_dir = dir;
            standin::sys::set_env(kLockDirVar, dir.string());
            std::atexit(remove_own_lock_dir);
            return;
        }
        if (error) return;
    }
}

}  // namespace

bool prepare_emulator_host(char**) {
    use_own_lock_dir();
    return true;
}

}  // namespace emu
