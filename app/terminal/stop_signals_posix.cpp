// The signals of a terminal command on Linux.
//
// Before the update job SIGINT, SIGTERM, SIGHUP and SIGPIPE interrupt the
// command: nothing has been written, the search gives up at its next
// exchange and the question's read is cut short, and the command ends
// interrupted with the search's end line in the support log. The first of
// SIGINT or SIGTERM resets its handler, so a second ends the program at once.
//
// From the update job on: SIGINT, SIGTERM, SIGHUP and SIGPIPE stop the job
// at its next safe point. A closed terminal or pipe stops the update rather
// than letting it run on unseen: nobody can read its result any more, a
// program left running would hold the adapter against the user's next
// command, and a stopped update is completed by the next run. Calls the
// signals land in are restarted, so no exchange with the adapter is cut
// short. The handler of SIGINT and SIGTERM is reset by the first signal, so a
// second one ends the program at once; SIGHUP and SIGPIPE stay caught up to
// the command's end, so that its last lines, written to a closed output, are
// dropped rather than ending the program.
#include "app/terminal/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "adapter/globals.h"

namespace stop_signals {

namespace {

// Set by SIGINT before the update job: the command ends interrupted.
volatile sig_atomic_t g_interrupted = 0;

void SayStopping() {
    static const char kSaid[] =
        "\nramsel-q-update: stopping at the next safe point... (a second Ctrl-C ends the program at once)\n";
    const ssize_t ignored = ::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    (void)ignored;
}

// A stop before the update job (the search, the question): nothing has been
// written. The search gives up at its next exchange and the question's read
// is cut short (no SA_RESTART), so the command ends at once, with the
// search's end line in the support log. A closed output (SIGPIPE) fails the
// write that raised it instead of ending the program.
extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
    thread_stop = true;
}

// SIGINT and SIGTERM while the update job runs: its stop request, as when
// the window is closed and the user answers Yes.
extern "C" void OnStopSignal(int) {
    thread_stop = true;
    SayStopping();
}

// SIGHUP (the terminal or the SSH session closed) while the update job runs:
// the same stop request. A write to the gone terminal fails quietly.
extern "C" void OnHangUp(int) {
    thread_stop = true;
    SayStopping();
}

// SIGPIPE (the reader of standard output or error is gone) while the update
// job runs: the same stop request, and the write that raised it fails with
// EPIPE instead of ending the program. Nothing is said: the output that
// would carry it may be the closed one, and saying it would raise SIGPIPE
// again.
extern "C" void OnOutputClosed(int) { thread_stop = true; }

void Catch(int sig, void (*handler)(int), int flags, struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, old);
}

}  // namespace

struct StopSignals::Saved {
    struct sigaction intr {};
    struct sigaction term {};
    struct sigaction hup {};
    struct sigaction pipe {};
};

StopSignals::StopSignals() : m_saved(std::make_unique<Saved>()) {
    g_interrupted = 0;
    Catch(SIGINT, OnInterrupt, SA_RESETHAND, &m_saved->intr);
    Catch(SIGTERM, OnInterrupt, SA_RESETHAND, &m_saved->term);
    Catch(SIGHUP, OnInterrupt, 0, &m_saved->hup);
    Catch(SIGPIPE, OnInterrupt, 0, &m_saved->pipe);
}

void StopSignals::JobBegins() {
    Catch(SIGINT, OnStopSignal, SA_RESETHAND | SA_RESTART, nullptr);
    Catch(SIGTERM, OnStopSignal, SA_RESETHAND | SA_RESTART, nullptr);
    Catch(SIGHUP, OnHangUp, SA_RESTART, nullptr);
    Catch(SIGPIPE, OnOutputClosed, SA_RESTART, nullptr);
    m_job = true;
}

bool StopSignals::Interrupted() const { return g_interrupted != 0; }

StopSignals::~StopSignals() {
    sigaction(SIGINT, &m_saved->intr, nullptr);
    sigaction(SIGTERM, &m_saved->term, nullptr);
    sigaction(SIGHUP, &m_saved->hup, nullptr);
    sigaction(SIGPIPE, &m_saved->pipe, nullptr);
}

void KeepOffThisThread() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

}  // namespace stop_signals
