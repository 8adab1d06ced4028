// The console events of a terminal command on Windows. The system calls the
// handler on a thread of its own.
//
// Before the update job, Ctrl-C and Ctrl-Break interrupt the command; a
// closed console window ends the program as usual, since nothing has been
// written.
//
// From the update job on, the first Ctrl-C or Ctrl-Break is the job's stop
// request and a second ends the program at once. Closing the console window
// (or logging off, or shutting down) is a stop request too, but the system
// ends the program about five seconds after it asks: the handler holds the
// end off for as long as it may, so that a record write or a flash sector
// under way can finish; a whole update cannot. The next run completes the
// update either way. A closed pipe raises nothing on Windows: the writes to
// it fail, and the update runs to its end.
#include <windows.h>

#include <atomic>

#include "adapter/globals.h"
#include "app/terminal/stop_signals.h"

namespace stop_signals {

namespace {

enum Phase { kNone, kBeforeJob, kJob };

std::atomic<int> g_phase{kNone};
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_stops{0};
// Set when the command ends: a close event need not wait any longer.
HANDLE g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

// The system gives a closing console about five seconds.
constexpr DWORD kCloseGraceMs = 4500;

void SayStopping() {
    // As on Linux: the second Ctrl-C is let through to the system, which ends the program.
    static const char kSaid[] =
        "\nramsel-q-update: stopping at the next safe point... (a second Ctrl-C ends the program at once)\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kSaid, sizeof kSaid - 1, &written, nullptr);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int phase = g_phase.load();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (phase == kBeforeJob) {
                g_interrupted = true;
                thread_stop = true;
                return TRUE;
            }
            if (phase == kJob && g_stops++ == 0) {
                thread_stop = true;
                SayStopping();
                return TRUE;
            }
            return FALSE;  // the system's own: the program ends
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (phase != kJob) return FALSE;
            thread_stop = true;
            ::WaitForSingleObject(g_ended, kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

struct StopSignals::Saved {};

StopSignals::StopSignals() {
    g_interrupted = false;
    g_stops = 0;
    if (g_ended) ::ResetEvent(g_ended);
    g_phase = kBeforeJob;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void StopSignals::JobBegins() {
    g_phase = kJob;
    m_job = true;
}

bool StopSignals::Interrupted() const { return g_interrupted.load(); }

StopSignals::~StopSignals() {
    g_phase = kNone;
    if (g_ended) ::SetEvent(g_ended);
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

// Console events come on a thread of the system's own, never on the
// program's threads: nothing to keep off.
void KeepOffThisThread() {}

}  // namespace stop_signals
