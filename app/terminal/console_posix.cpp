#include <unistd.h>

#include "app/terminal/console.h"

namespace console {

bool IsTerminal(std::FILE* f) { return ::isatty(::fileno(f)) == 1; }

}  // namespace console
