// The worker's fixed pauses on every system: each lasts its whole time (a
// wait the system ends early goes on for what is left, or the next command
// reaches an adapter still acting on the last one or committing its EEPROM),
// on every thread at once (each has its own timer on Windows), and stays
// close to it: the 2 ms after every command comes some hundred times a flash
// sector, and a pause rounded up to Windows' timer tick (15.6 ms) would make
// an update several times as long. What a signal does to a pause is Linux's
// own: pause_signals_test.cpp.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// How long each of count pauses of ms took.
std::vector<Clock::duration> Pauses(unsigned ms, int count) {
    std::vector<Clock::duration> took;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        SA_SLEEP(ms);
        took.push_back(Clock::now() - start);
    }
    return took;
}

TEST(Pause, EveryPauseLastsItsFullTimeOnEveryThread) {
    struct Case {
        const char* name;
        unsigned ms;
        int count;
    } cases[] = {
        {"a millisecond", 1, 40},
        {"the pause after a command", transport::kAfterSendPauseMs, 40},
        {"the EEPROM commit pause", eeprom::kCommitPauseMs, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Clock::duration> took[3];
        {
            std::vector<std::thread> threads;
            for (auto& t : took) threads.emplace_back([&t, &c] { t = Pauses(c.ms, c.count); });
            for (std::thread& t : threads) t.join();
        }
        for (const auto& thread : took)
            for (const Clock::duration d : thread)
                EXPECT_GE(d, milliseconds(c.ms))
                    << "a pause ended after " << std::chrono::duration_cast<microseconds>(d).count() << " us";
    }
}

// The shortest of many: a loaded machine delays some pauses, but a pause
// rounded up to the timer's tick is never shorter than the tick.
TEST(Pause, TheShortPauseIsNotRoundedUpToTheSystemsTimerTick) {
    const std::vector<Clock::duration> took = Pauses(transport::kAfterSendPauseMs, 30);
    const Clock::duration shortest = *std::min_element(took.begin(), took.end());
    EXPECT_LT(shortest, milliseconds(transport::kAfterSendPauseMs + 8))
        << "the shortest pause of " << transport::kAfterSendPauseMs << " ms took "
        << std::chrono::duration_cast<microseconds>(shortest).count() << " us";
}

}  // namespace
