// What the stand-in HID library needs of the system it runs on, one file per
// system (standin_system_posix.cpp, standin_system_windows.cpp).
#pragma once

#include <string>

namespace emu::standin::sys {

// Leaves a failed call's reason where its caller looks for it: errno
// (err), and on Windows the thread's last error as well (win32_code), as
// hidapi's Windows backend leaves it after the system call that failed.
void set_error(int err, unsigned long win32_code);

// Sets an environment variable of the process.
void set_env(const char* name, const std::string& value);

// The process's id.
unsigned long process_id();

}  // namespace emu::standin::sys
