#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "app/terminal/console.h"

namespace console {

namespace {

HANDLE HandleOf(std::FILE* f) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f))); }

std::string Utf8(const wchar_t* w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

}  // namespace

// A console, and for output one that takes the escape sequences the
// progress line uses; anything else (a file, a pipe, NUL, a console too old
// for them) gets plain lines. _isatty would count NUL as a terminal.
bool IsTerminal(std::FILE* f) {
    const HANDLE h = HandleOf(f);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) return false;
    if (f == stdin) return true;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// A console that takes the escape sequences redraws the progress line.
bool CanRedraw(std::FILE* f) { return IsTerminal(f); }

// Windows has no manual pages: the installer and the zip put README.txt
// beside the programs.
std::string InstalledGuide() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return "README.txt";
    std::wstring folder(path, n);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return Utf8((folder + L"README.txt").c_str());
}

int Columns(std::FILE* f) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(HandleOf(f), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// PrepareOutput has set the console to UTF-8; a pipe or a file gets the
// tool's UTF-8 as it is.
bool Utf8Locale() { return true; }

void PrepareRead(std::FILE*) { ::SetLastError(ERROR_SUCCESS); }

// Ctrl-C during a console read ends it with nothing read and this error.
bool ReadCutShort(std::FILE* in) {
    const DWORD error = ::GetLastError();
    DWORD mode = 0;
    return error == ERROR_OPERATION_ABORTED && ::GetConsoleMode(HandleOf(in), &mode);
}

// The system's own copy of the command line, in UTF-16: argv holds it in
// the ANSI code page, which loses a backup path's other characters.
std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide || count != argc) {
        if (wide) ::LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

namespace {

// The console's output code page before the tool set it; 0: none to give back.
std::atomic<UINT> g_earlier_code_page{0};

// Gives the console its code page back, once.
void RestoreOutput() {
    if (const UINT earlier = g_earlier_code_page.exchange(0)) ::SetConsoleOutputCP(earlier);
}

// Registered before the commands' stop handling, so reached only by an
// event that ends the program (a Ctrl-C or Ctrl-Break no command takes, the
// second in an update job, a console closed before the job): the system's
// own handling follows. A console closed during a job is held by the job's
// handling until the system ends the program, and goes with its code page.
BOOL WINAPI RestoreOnEnd(DWORD) {
    RestoreOutput();
    return FALSE;
}

}  // namespace

// The tool writes UTF-8; the console is shared with the shell that started
// the tool, so it gets its own code page back however the program ends:
// returning from main or exit() (atexit), or ended by a console event.
void PrepareOutput() {
    const UINT earlier = ::GetConsoleOutputCP();
    if (earlier == 0 || earlier == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
    g_earlier_code_page = earlier;
    std::atexit(RestoreOutput);
    ::SetConsoleCtrlHandler(RestoreOnEnd, TRUE);
}

}  // namespace console
