// The emulated adapter's hidraw node exists only for code running under
// libumockdev-preload. A program that hosts an adapter in-process (a test
// binary, a benchmark) calls this first thing in main.
#pragma once

namespace emu {

// Returns when the preload is in place; otherwise starts the program again
// with it (and with the sanitizer options it needs) and does not return.
// Returns false only if that failed.
bool ensure_umockdev_preload(char** argv);

}  // namespace emu
