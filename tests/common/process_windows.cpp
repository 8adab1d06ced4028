/*
 * Starts a child with CreateProcessW and reads its output through an inherited pipe; also makes
 * scratch files that vanish when closed. The constructor turns the UTF-8 arguments into one quoted
 * command line and the environment into one block, then keeps the process handle and the read end
 * in Native. Fill() moves bytes from there to m_pending, and Wait() drains the pipe before it
 * waits and closes both handles. If the pipe or the process cannot be made, both handles stay
 * null, and Wait() returns -1.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <map>
#include <string>
#include <system_error>

#include "common/process.h"

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

// A name of this process's own in the temporary folder (CREATE_NEW refuses
// one another process made first), deleted by the system when closed.
std::FILE* ScratchFile() {
    static std::atomic<unsigned> made{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    // 0 means failure; a value above MAX_PATH is the size the path would have needed, and temp is
    // then not filled in.
    if (n == 0 || n > MAX_PATH) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "no temporary folder");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = std::wstring(temp) + L"ramselq-scratch-" + std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(made++);
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Only a name already taken is worth another try, which draws the next number from
            // made; any other error would come back under a new name too.
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            break;
        }
        // Each layer takes over the one below: once this succeeds, fd owns h, and later the FILE
        // owns fd. So a failure here closes h, while a failure of _fdopen closes only fd.
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd == -1) {
            ::CloseHandle(h);
            break;
        }
        if (std::FILE* f = ::_fdopen(fd, "w+b")) return f;
        ::_close(fd);
        break;
    }
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "no scratch file");
}

namespace {

// The first call measures, the second fills. The length is passed explicitly, so n counts no
// terminator; empty text gives n = 0 and an empty result.
std::wstring Wide(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// One argument as the C runtime's parser reads it back: in quotes, a quote
// escaped, and backslashes doubled where a quote follows them.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows whether they need doubling. In
        // a\"b the one before the quote becomes 2 * 1 + 1 = 3, giving a\\\"b; in a\b it stays
        // single.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// This process's environment with the changes, as CreateProcessW takes it:
// sorted by name (case folded, as the system compares them).
std::wstring EnvironmentBlock(const std::vector<ChildProcess::EnvChange>& changes) {
    struct Folded {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            // TRUE ignores case, so Path and PATH are one key: a change to PATH replaces the value
            // of an inherited Path, which keeps its spelling.
            return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
        }
    };
    std::map<std::wstring, std::wstring, Folded> vars;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* at = block; *at; at += wcslen(at) + 1) {
            const std::wstring entry = at;
            // Entries such as "=C:=C:\dir" begin with their '='.
            const std::size_t eq = entry.find(L'=', 1);
            // For "=C:=C:\dir" eq is 3, so the name is "=C:" and the value "C:\dir".
            if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const ChildProcess::EnvChange& change : changes) {
        if (change.second)
            vars[Wide(change.first)] = Wide(*change.second);
        else
            vars.erase(Wide(change.first));
    }
    std::wstring out;
    for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
    // Each entry brought its own NUL; this extra one ends the block.
    return out + L'\0';
}

}  // namespace

struct ChildProcess::Native {
    HANDLE process = nullptr;
    HANDLE out = nullptr;  // the read end of the pipe
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<EnvChange>& env)
    : m_native(std::make_unique<Native>()) {
    std::wstring command = Quoted(Wide(program));
    for (const std::string& a : args) command += L" " + Quoted(Wide(a));
    // Makes both pipe ends inheritable, as the child needs for its output; the read end is then
    // taken out again, since it belongs to this process alone.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                         OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring block = EnvironmentBlock(env);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line, so it gets command's own buffer. The flag
    // tells it that the block holds wide characters.
    const BOOL started = ::CreateProcessW(Wide(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info);
    // The child has its copies: the pipe ends when it (and its children) end.
    ::CloseHandle(write_end);
    if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
    if (!started) {
        ::CloseHandle(read_end);
        return;
    }
    ::CloseHandle(info.hThread);
    m_native->process = info.hProcess;
    m_native->out = read_end;
}

bool ChildProcess::Started() const { return m_native->process != nullptr; }

bool ChildProcess::Fill() {
    if (m_ended || !m_native->out) return false;
    char buf[4096];
    DWORD n = 0;
    // ReadFile fails once the last write end is closed and the pipe is empty, which is the normal
    // end of the output.
    if (!::ReadFile(m_native->out, buf, sizeof buf, &n, nullptr) || n == 0) {
        m_ended = true;
        return false;
    }
    m_pending.append(buf, n);
    return true;
}

int ChildProcess::Wait() {
    if (m_status) return *m_status;
    while (Fill()) m_pending.clear();
    if (m_native->out) ::CloseHandle(m_native->out);
    m_native->out = nullptr;
    m_status = -1;
    if (m_native->process) {
        // The code is unsigned: a child ended by an access violation, 0xC0000005, gives
        // -1073741819.
        DWORD code = 0;
        if (::WaitForSingleObject(m_native->process, INFINITE) == WAIT_OBJECT_0 &&
            ::GetExitCodeProcess(m_native->process, &code))
            m_status = static_cast<int>(code);
        ::CloseHandle(m_native->process);
        // Started() tests this handle, so it returns false from here on.
        m_native->process = nullptr;
    }
    return *m_status;
}

ChildProcess::~ChildProcess() { Wait(); }
