// The worker's fixed pauses against signals (Linux): a signal handled while
// SA_SLEEP sleeps (Ctrl-C, a closed terminal, a closed pipe; handlers
// installed without SA_RESTART, which would not restart a sleep anyway) must
// not end the pause early, or the next command reaches an adapter that is
// still acting on the last one or committing its EEPROM.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_handled = 0;
extern "C" void CountSignal(int) { g_handled = g_handled + 1; }

// A handler for sig without SA_RESTART for the life of the object.
class Handler {
public:
    explicit Handler(int sig) : m_sig(sig) {
        struct sigaction sa {};
        sa.sa_handler = CountSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(sig, &sa, &m_old);
    }
    ~Handler() { sigaction(m_sig, &m_old, nullptr); }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

private:
    int m_sig;
    struct sigaction m_old {};
};

// Whether thread tid of this process is blocked in a sleep system call now.
bool Sleeping(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(f >> number)) return false;  // "running"
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

struct PauseCase {
    const char* name;
    int signal;
    unsigned ms;
};

TEST(Pause, ASignalInThePauseDoesNotShortenIt) {
    const PauseCase cases[] = {
        {"SIGINT in the pause after a command", SIGINT, transport::kAfterSendPauseMs},
        {"SIGHUP in the pause after a command", SIGHUP, transport::kAfterSendPauseMs},
        {"SIGPIPE in the pause after a command", SIGPIPE, transport::kAfterSendPauseMs},
        {"SIGINT in the EEPROM commit pause", SIGINT, eeprom::kCommitPauseMs},
        {"SIGHUP in the EEPROM commit pause", SIGHUP, eeprom::kCommitPauseMs},
        {"SIGPIPE in the EEPROM commit pause", SIGPIPE, eeprom::kCommitPauseMs},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Handler handler(c.signal);
        g_handled = 0;
        const pid_t sleeper_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        const pthread_t sleeper = ::pthread_self();
        std::atomic<bool> sent{false};
        // As soon as a pause is under way, the signal to the sleeping thread.
        std::thread sender([&] {
            while (!Sleeping(sleeper_tid)) std::this_thread::yield();
            ::pthread_kill(sleeper, c.signal);
            sent = true;
        });
        // Every pause lasts its full time; they go on until the signal has
        // been sent into one (the first, unless the sender was slow to start).
        do {
            const Clock::time_point start = Clock::now();
            SA_SLEEP(c.ms);
            const Clock::duration took = Clock::now() - start;
            EXPECT_GE(took, std::chrono::milliseconds(c.ms))
                << "the pause ended after "
                << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us";
        } while (!sent);
        sender.join();
        EXPECT_EQ(g_handled, 1) << "the signal was not handled";
    }
}

}  // namespace
