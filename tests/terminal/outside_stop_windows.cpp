#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "adapter/globals.h"
#include "terminal/outside_stop.h"

namespace outside_stop {

namespace {

std::atomic<int> g_reached_default{0};

// Below every handler the commands install: it stands in for the system's
// own handling, which would end the test process.
BOOL WINAPI TestsDefault(DWORD) {
    ++g_reached_default;
    return TRUE;
}

bool IsConsole(DWORD std_handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(std_handle), &mode) != 0;
}

// A test run from a console sends that console's events. One whose output
// goes elsewhere (ctest's pipes; under Wine without a terminal) may have no
// console whose events it can send: it gets one of its own, its standard
// handles staying where they were.
bool Console() {
    static const bool ready = [] {
        bool made = true;
        if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE) && !IsConsole(STD_INPUT_HANDLE)) {
            ::FreeConsole();
            made = ::AllocConsole() != 0;
        }
        ::SetConsoleCtrlHandler(TestsDefault, TRUE);
        return made;
    }();
    return ready;
}

// The console's event reaches a handler on a thread of the system's: long
// enough for any loaded machine.
constexpr auto kHandled = std::chrono::seconds(20);

// Sends event and waits until handled() holds.
template <class Handled>
bool SendAndWait(DWORD event, Handled handled) {
    if (!Console() || !::GenerateConsoleCtrlEvent(event, 0)) return false;
    const auto until = std::chrono::steady_clock::now() + kHandled;
    while (!handled()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

Stop CtrlC() { return {"Ctrl-C", CTRL_C_EVENT}; }

std::vector<Stop> JobStops() { return {CtrlC()}; }

Sender::Sender() : m_thread(0) { Console(); }

// Handled: the command's handler asked its job to stop (the command's
// handlers set the stop request whatever the phase), or it let the event
// through to the process's own handling.
bool Sender::operator()(const Stop& stop) const {
    const int before = g_reached_default;
    return SendAndWait(static_cast<DWORD>(stop.id), [before] { return thread_stop || g_reached_default > before; });
}

bool DefaultIsBack(const Stop& stop) {
    const int before = g_reached_default;
    return SendAndWait(static_cast<DWORD>(stop.id), [before] { return g_reached_default > before; });
}

}  // namespace outside_stop
