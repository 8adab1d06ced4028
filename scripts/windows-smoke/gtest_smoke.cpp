// gtest and gmock from the prefix, listed and run through the Wine runner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

TEST(WindowsSmoke, ThreadsRun) {
    int seen = 0;
    std::thread t([&seen] { seen = 42; });
    t.join();
    EXPECT_EQ(seen, 42);
}

TEST(WindowsSmoke, MatchersWork) {
    EXPECT_THAT(std::string("hidapi.dll"), testing::EndsWith(".dll"));
}
