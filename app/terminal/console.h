// What the terminal's commands share: the HID library for the length of a
// command, and the yes/no question.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace console {

constexpr const char* kProgram = "ramsel-q-update";

// The HID library and the adapter handle for the length of one command:
// started, and a stop request of an earlier run forgotten; at the end the
// adapter closed and the library shut down.
class AdapterSession {
public:
    AdapterSession();
    ~AdapterSession();
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;
};

// Whether f is a terminal (a console), where the user sees what is typed.
bool IsTerminal(std::FILE* f);
// Whether a line on f may be redrawn in place: f is a terminal that knows
// the carriage return and the erase of a line (not TERM=dumb or no TERM at
// all, as Emacs and IDE consoles have).
bool CanRedraw(std::FILE* f);
// The width of the terminal f in characters; 0 when not known.
int Columns(std::FILE* f);
// Whether the user's locale writes UTF-8, so that text beyond ASCII (a path
// in the user's language) can be shown as it is.
bool Utf8Locale();

// The guide installed beside the program, as a path to show; empty where
// the system reads a manual page instead (man ramsel-q-update).
std::string InstalledGuide();

// Text from a file name or the user, safe for a terminal: control
// characters (and, outside a UTF-8 locale, everything beyond ASCII) as '?'.
std::string Printable(const std::string& text);

// Around a read of in: PrepareRead before it, and after a read that got
// nothing, ReadCutShort tells whether a Ctrl-C cut it short (rather than
// the end of the input).
void PrepareRead(std::FILE* in);
bool ReadCutShort(std::FILE* in);

// The command line as UTF-8 text, whatever the system hands the program.
std::vector<std::string> Arguments(int argc, char** argv);

// Readies the console for the terminal's output: UTF-8 text on a console
// that would take another code page, which the console gets back when the
// program ends (returning from main, exit(), or a console event that ends
// it). Called once, before the first line.
void PrepareOutput();

// Reads the answer to a [y/N] question from in: true for y or yes (any
// case). err gets the line end a terminal's echo would have given. When
// interrupted is given, it tells whether a signal handler cut the read short
// (no answer came).
bool AnswerIsYes(std::FILE* in, std::FILE* err, bool* interrupted = nullptr);

}  // namespace console
