// The terminal's commands where only a POSIX system can reach them: the
// progress on pseudo-terminals (a redrawn line, or lines for TERM=dumb and
// no TERM), a Ctrl-C while the question waits for its answer on a pipe, and
// a lock file that is a FIFO (through the test hooks' lock directory).
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/jobs/writer_lock.h"
#include "app/terminal/exit_status.h"
#include "app/terminal/terminal_jobs.h"
#include "common/env_var.h"
#include "common/when_seen.h"
#include "common/write_commands.h"
#include "emulator/emulated_adapter.h"
#include "terminal/terminal_fixture.h"
#include "terminal/terminal_runs.h"

namespace {

using namespace terminal_test;
using json = nlohmann::json;
using Kind = emu::TranscriptEntry::Kind;

// While another tool holds the adapter, neither command sends a single report;
// once it is free, the same commands go through.
TEST(TerminalUpdate, AnotherToolHoldingTheAdapterIsWaitedForByNoOne) {
    auto model = Model(0x0205, kOlder);
    auto adapter = Plug(model);
    const std::string busy = writer_lock::kBusyText;
    {
        writer_lock::Lock other;
        ASSERT_TRUE(other.Take("1-" + std::to_string(adapter->port()))) << other.Why();
        const Outcome search = Search(false);
        EXPECT_EQ(search.status, exit_status::kBusy);
        EXPECT_TRUE(Has(search.err, busy)) << search.err;
        terminal_jobs::Options o = Yes();
        o.json = true;
        const Outcome update = Update(o);
        EXPECT_EQ(update.status, exit_status::kBusy);
        EXPECT_TRUE(Has(update.err, busy)) << update.err;
        const json j = json::parse(update.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << update.out;
        EXPECT_EQ(j["result"], "busy");
        EXPECT_EQ(model->transcript_count(Kind::FeatureSet) + model->transcript_count(Kind::FeatureGet) +
                      model->transcript_count(Kind::Write),
                  0u);
    }
    {
        // A lock that cannot be taken at all is no "busy": a script that waits
        // for the other tool would wait forever.
        const std::string dir = std::string(std::getenv("RAMSELQ_TEST_LOCK_DIR")) + "/fifo";
        std::filesystem::create_directories(dir);
        const EnvVar lock_dir("RAMSELQ_TEST_LOCK_DIR", dir);
        ASSERT_EQ(::mkfifo(writer_lock::PathFor("1-" + std::to_string(adapter->port())).c_str(), 0666), 0);
        terminal_jobs::Options o = Yes();
        o.json = true;
        const Outcome update = Update(o);
        EXPECT_EQ(update.status, exit_status::kFailed);
        EXPECT_TRUE(Has(update.err, "cannot lock: " + dir)) << update.err;
        const json j = json::parse(update.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << update.out;
        EXPECT_EQ(j["result"], "failed");
        EXPECT_EQ(model->transcript_count(Kind::FeatureSet) + model->transcript_count(Kind::FeatureGet), 0u);
    }
    EXPECT_EQ(Update(Yes()).status, 0);
}

// --- progress ----------------------------------------------------------------------

// What the progress of a 6-step --update --yes wrote to a pseudo-terminal
// whose TERM is term (null: no TERM at all), as the user's screen got it.
std::string OnATerminal(const char* term) {
    auto model = Model(0x0204, kOlder);
    auto adapter = Plug(model);
    const EnvVar term_var("TERM", term);
    int master = -1, slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    if (master < 0) return {};
    std::string shown;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
    });
    std::FILE* err = ::fdopen(slave, "w");
    EXPECT_NE(err, nullptr);
    Files f;
    const int status = terminal_jobs::Update(Yes(), f.in, f.out, err);
    std::fclose(err);  // the reader ends when the terminal's last side is closed
    reader.join();
    ::close(master);
    EXPECT_EQ(status, 0) << shown;
    // The terminal's line discipline turns each line end into CR LF.
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i)
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) text += shown[i];
    return text;
}


// On a terminal that can redraw, one line is redrawn: the step, the image's
// share, the time, whose clock moves on during the adapter's restart (over
// two seconds, in which no report is exchanged). On a terminal that cannot,
// a line per step and per tenth of an image, as in a file
// (terminal_test.cpp).
TEST(TerminalUpdate, ProgressIsOneRedrawnLineOnATerminalAndLinesOnOneThatCannotRedraw) {
    {
        SCOPED_TRACE("pseudo-terminal, TERM=xterm");
        const std::string shown = OnATerminal("xterm");
        for (const char* part : {"\r\033[KSaving the adapter's settings  0:0",
                                 "\r\033[KWriting the bootloader updater [", "] 100%",
                                 "\r\033[KRestarting the adapter  0:0",
                                 "\r\033[KWriting the application [######",
                                 "\r\033[KChecking the lens table and expert settings  0:"})
            EXPECT_TRUE(Has(shown, part)) << part << " in " << shown;
        // One line for the whole update: the bar ends once, before the result.
        const size_t result = shown.find("Update Done: Finished");
        ASSERT_NE(result, std::string::npos) << shown;
        EXPECT_EQ(std::count(shown.begin(), shown.begin() + static_cast<long>(result), '\n'), 1) << shown;
        EXPECT_FALSE(Has(shown, "[0:0")) << "plain step lines on a terminal";
        // The restart is drawn once as it begins, and again by the clock as
        // each of its seconds begins, with the time moved on.
        std::vector<std::string> restart;
        for (size_t at = 0; (at = shown.find("\r\033[KRestarting the adapter  ", at)) != std::string::npos; ++at)
            restart.push_back(shown.substr(at, shown.find('\r', at + 1) - at));
        ASSERT_GE(restart.size(), 2u) << shown;
        EXPECT_NE(restart.front(), restart.back()) << "the clock stood still";
    }
    for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(std::string("pseudo-terminal, TERM=") + (term ? term : "(unset)"));
        ExpectLinesPerStep(OnATerminal(term));
    }
}

// Whether thread tid of this process is blocked in the given system call.
bool InSyscall(pid_t tid, long number) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long now = -1;
    return f >> now && now == number;
}

// Ctrl-C in the question, while the command waits for the answer on a
// pipe: the command ends 130 at once, having written nothing.
TEST(TerminalUpdate, CtrlCInTheQuestionEndsInterruptedHavingWrittenNothing) {
    const pthread_t job_thread = ::pthread_self();
    const auto interrupt = [job_thread] { ::pthread_kill(job_thread, SIGINT); };
    {
        SCOPED_TRACE("--update, in the question");
        auto model = Model(0x0205, kOlder);
        auto adapter = Plug(model);
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        std::FILE* in = ::fdopen(answer[0], "r");
        Files f;
        // Nobody answers: Ctrl-C once the question is asked and the command
        // waits for the answer.
        const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
        const int err_fd = ::fileno(f.err);
        std::thread user([tid, err_fd, interrupt] {
            const auto asked = [err_fd] {
                char text[4096];
                const ssize_t n = ::pread(err_fd, text, sizeof text, 0);
                return n > 0 && std::string(text, static_cast<size_t>(n)).find("[y/N] ") != std::string::npos;
            };
            while (!asked() || !InSyscall(tid, SYS_read)) std::this_thread::yield();
            interrupt();
        });
        const int status = terminal_jobs::Update(terminal_jobs::Options{}, in, f.out, f.err);
        user.join();
        std::fclose(in);
        ::close(answer[1]);
        const Outcome o = f.Took(status);
        EXPECT_EQ(o.status, exit_status::kInterrupted) << o.err;
        EXPECT_TRUE(Has(o.err, "? [y/N] ")) << o.err;
        EXPECT_TRUE(Has(o.err, "ramsel-q-update: interrupted; nothing was written\n")) << o.err;
        EXPECT_EQ(WriteCommands(*model), 0);
    }
    // The default action is back once the command has ended.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
