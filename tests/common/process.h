// What the tests need of processes, on Linux and Windows: this process's id
// (to name its scratch files), a scratch file to stand in for a command's
// standard input, output or error, and a program started as a child whose
// standard output and error come back through one pipe, line by line.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

int ProcessId();

// A new empty file open for reading and writing, gone when closed. Never
// null: it throws when no file can be made (std::tmpfile cannot stand in
// here: on Windows it returns null now and then while other processes make
// theirs, about 2 in 100 under Wine with four test programs at once).
std::FILE* ScratchFile();

class ChildProcess {
public:
    // A variable set (a value) or unset (none) for the child alone.
    using EnvChange = std::pair<std::string, std::optional<std::string>>;

    // Starts program (a path; no search) with args. Its standard input is
    // empty, its output and errors go to the pipe this object reads.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<EnvChange>& env = {});
    ~ChildProcess();  // reads what is left and waits for the child
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // The next line of its output, without its line end (LF, or CR LF on
    // Windows); false once the child's side of the pipe is closed.
    bool ReadLine(std::string& line);
    // Reads and drops the rest of its output, waits for it: its exit status,
    // or -1 when it did not start (or, on Linux, a signal ended it).
    int Wait();

private:
    struct Native;
    std::unique_ptr<Native> m_native;
    std::string m_pending;  // read, not yet handed out as a line
    bool m_ended = false;   // the pipe is at its end
    std::optional<int> m_status;
    bool Fill();  // reads more into m_pending; false at the end
};

// Every line the program writes, and its exit status (-1: see Wait).
struct ProgramRun {
    int status = -1;
    std::vector<std::string> lines;
    bool Has(const std::string& line) const;
    std::string Text() const;  // the lines, each ended by LF
};
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<ChildProcess::EnvChange>& env = {});
