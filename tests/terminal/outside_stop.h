// A stop from outside a terminal command, as the system brings it: on Linux
// a signal to the thread that runs the command (a terminal's Ctrl-C reaches
// a program's one thread so); on Windows the console's Ctrl-C event, which
// the system hands to a thread of its own, in a console the test process
// makes for itself (a program started from a console window has one).
#pragma once

#include <cstdint>
#include <vector>

namespace outside_stop {

struct Stop {
    const char* name;  // "SIGINT", "Ctrl-C"
    int id;            // the signal or the console event
};

// The user's Ctrl-C.
Stop CtrlC();
// The stops an update job takes as its stop request, of those a test can
// send: SIGINT and SIGTERM on Linux; Ctrl-C on Windows, where a program
// cannot send the others to itself (Ctrl-Break needs a process group of its
// own, which Wine does not give; a closed console is the system's alone).
std::vector<Stop> JobStops();

// Made on the thread that runs the command.
class Sender {
public:
    Sender();
    // Sends stop; true once it has been handled (on Linux before the call
    // returns; on Windows the call waits for the console's thread).
    bool operator()(const Stop& stop) const;

private:
    std::uintptr_t m_thread;
};

// After a command: whether stop meets the process's own handling again, the
// command's gone with it (on Linux the default action; on Windows the
// handler the test process had, which stands in for the system's end).
bool DefaultIsBack(const Stop& stop);

}  // namespace outside_stop
