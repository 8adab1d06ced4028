#include "emulator/standin_system.h"

#include <cerrno>
#include <cstdlib>

namespace emu::standin::sys {

void set_error(int err, unsigned long) { errno = err; }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace emu::standin::sys
