#include "emulator/standin_system.h"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace emu::standin::sys {

void set_error(int err, unsigned long) { errno = err; }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace emu::standin::sys
