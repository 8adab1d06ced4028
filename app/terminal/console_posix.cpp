// The console on POSIX systems: a tty, its TERM and width, the locale's
// encoding from the environment.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/terminal/console.h"

namespace console {

bool IsTerminal(std::FILE* f) { return ::isatty(::fileno(f)) == 1; }

void PrepareRead(std::FILE*) { errno = 0; }

// SIGINT's handler is installed without SA_RESTART, so the read fails with EINTR.
bool ReadCutShort(std::FILE* in) { return std::ferror(in) && errno == EINTR; }

// The locale's bytes, which the terminal shows as they are.
std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void PrepareOutput() {}

// The package installs the manual page.
std::string InstalledGuide() { return {}; }
bool CanRedraw(std::FILE* f) {
    const char* term = std::getenv("TERM");
    return IsTerminal(f) && term && term[0] && std::strcmp(term, "dumb") != 0;
}

int Columns(std::FILE* f) {
    struct winsize ws {};
    if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

bool Utf8Locale() {
    // The first of these that is set names the locale of the characters
    // (POSIX); its codeset follows the dot, "UTF-8" or "utf8".
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !value[0]) continue;
        std::string v = value;
        for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const size_t dot = v.find('.');
        if (dot == std::string::npos) return false;
        const std::string codeset = v.substr(dot + 1, v.find('@', dot) == std::string::npos ? std::string::npos
                                                                                             : v.find('@', dot) - dot - 1);
        return codeset == "utf-8" || codeset == "utf8";
    }
    return false;
}

}  // namespace console
