#include <unistd.h>

#include <cerrno>

#include "app/terminal/console.h"

namespace console {

bool IsTerminal(std::FILE* f) { return ::isatty(::fileno(f)) == 1; }

void PrepareRead(std::FILE*) { errno = 0; }

// SIGINT's handler is installed without SA_RESTART, so the read fails with EINTR.
bool ReadCutShort(std::FILE* in) { return std::ferror(in) && errno == EINTR; }

// The locale's bytes, which the terminal shows as they are.
std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void PrepareOutput() {}

}  // namespace console
