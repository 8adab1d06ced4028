// How a terminal command is stopped from outside: Ctrl-C, and whatever else
// the system sends a console program that should end (a closed terminal or
// pipe, a termination request).
//
// Before the update job, a stop (Ctrl-C, and on Linux SIGTERM, SIGHUP and
// SIGPIPE too) ends the command as interrupted: nothing has been written,
// the search gives up at its next exchange and the question's read is cut
// short. From the update job on, every such stop asks
// the job to stop at its next safe point (a flash sector, a record write or a
// step ends first; the next run completes the update), and the job ends
// "Update Fail" with its support-log end line; a second Ctrl-C ends the
// program at once. What each system sends, and what becomes of it, is
// written beside its implementation.
//
// One StopSignals lives for one command, on the thread that runs it.
#pragma once

#include <memory>

namespace stop_signals {

class StopSignals {
public:
    StopSignals();  // catches the stops: the command is interrupted
    ~StopSignals();  // the program's earlier handling again
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The update job is about to write: from now on a stop is its stop request.
    void JobBegins();
    // A stop came before JobBegins.
    bool Interrupted() const;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
    bool m_job = false;
};

// Called on a helper thread of the command (the progress line's clock): the
// stop signals never land there, so that they cut short what the command's
// own thread waits for, as they would with that thread alone.
void KeepOffThisThread();

}  // namespace stop_signals
