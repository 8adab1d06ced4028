/*
 * Starts a child with fork and execve and reads its output through a pipe. The constructor keeps
 * the pid and the read end in Native; Fill() moves bytes from there to m_pending, and Wait()
 * drains and closes the pipe, then reaps the child. If pipe or fork fails, Native keeps its -1
 * values, and Fill() and Wait() take these as no child.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "common/process.h"

extern char** environ;

int ProcessId() { return static_cast<int>(::getpid()); }

std::FILE* ScratchFile() {
    std::FILE* f = std::tmpfile();
    if (!f) throw std::system_error(errno, std::generic_category(), "no scratch file");
    return f;
}

struct ChildProcess::Native {
    pid_t pid = -1;
    int out = -1;  // the read end of the pipe
};

namespace {

// This process's environment with the changes, made before the fork: the
// child of a process with threads may call nothing that allocates.
std::vector<std::string> Environment(const std::vector<ChildProcess::EnvChange>& changes) {
    std::vector<std::string> vars;
    for (char** at = environ; *at; ++at) {
        const std::string entry = *at;
        bool changed = false;
        // With the "=" in the prefix, a change to PATH does not drop PATHEXT as well.
        for (const ChildProcess::EnvChange& change : changes)
            changed = changed || entry.rfind(change.first + "=", 0) == 0;
        if (!changed) vars.push_back(entry);
    }
    for (const ChildProcess::EnvChange& change : changes)
        if (change.second) vars.push_back(change.first + "=" + *change.second);
    return vars;
}

// The pointers lead into texts, which must stay alive and unchanged until execve; the null marks
// the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<EnvChange>& env)
    : m_native(std::make_unique<Native>()) {
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(argv_text);
    std::vector<std::string> env_text = Environment(env);
    std::vector<char*> envp = Pointers(env_text);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    // After the fork both processes hold both ends: the parent has to close its write end, or its
    // reads would never come to the end.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        // If the write end already is descriptor 1 or 2, closing it would close the child's own
        // output.
        if (pipe_fds[1] > STDERR_FILENO) ::close(pipe_fds[1]);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0 && nothing != STDIN_FILENO) ::dup2(nothing, STDIN_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        return;
    }
    m_native->pid = pid;
    m_native->out = pipe_fds[0];
}

// Tells only that the fork worked: when execve fails, the child exits with 127 and Wait() returns
// that.
bool ChildProcess::Started() const { return m_native->pid > 0; }

bool ChildProcess::Fill() {
    if (m_ended || m_native->out < 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(m_native->out, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
        m_ended = true;
        return false;
    }
    m_pending.append(buf, static_cast<std::size_t>(n));
    return true;
}

// The output is drained before waitpid, since a child blocked on a full pipe would never exit.
int ChildProcess::Wait() {
    // A child can be reaped only once, so later calls, the destructor's among them, get the kept
    // status.
    if (m_status) return *m_status;
    while (Fill()) m_pending.clear();
    if (m_native->out >= 0) ::close(m_native->out);
    m_native->out = -1;
    int status = 0;
    m_status = -1;
    if (m_native->pid > 0 && ::waitpid(m_native->pid, &status, 0) == m_native->pid && WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    return *m_status;
}

ChildProcess::~ChildProcess() { Wait(); }
