// What a program that hosts emulated adapters in-process (a test binary, a
// benchmark) calls first thing in main. With the umockdev attachment the
// adapter's hidraw node exists only for code running under
// libumockdev-preload (preload.cpp); on the stand-in HID library's bus there
// is nothing to load (preload_standin.cpp).
#pragma once

namespace emu {

// Returns once the process can host emulated adapters. Under umockdev, when
// the preload is not in place, starts the program again with it (and with
// the sanitizer options it needs) and does not return; false only if that
// failed. Either way the process gets an adapter lock directory of its own.
bool prepare_emulator_host(char** argv);

}  // namespace emu
