// The HID transport against the emulated adapter, through the real hidapi:
// request lengths, the payload-count rule, tries, pauses, the stop flag,
// the max-retry counters and the error reports.
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "adapter/commands.h"
#include "adapter/report_lengths.h"
#include "adapter/transport.h"
#include "adapter_fixture.h"
#include "common/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Byte 0 is the report ID that hidapi expects in front of the data, 0x05 is the command and the
// other 19 bytes are zero. The reply it leaves pending has 20 payload bytes, so a get of 21
// matches it.
const unsigned char kGetConfig[21] = {0, 0x05};

class Transport : public AdapterTest {
protected:
    // Both counters are globals that outlive a test and hold a maximum. Without the reset, a 3
    // left by one test would hide the 2 that another expects to see recorded.
    void SetUp() override {
        AdapterTest::SetUp();
        g_get_feature_report_max_retryTime = 0;
        g_send_feature_report_max_retryTime = 0;
    }
    LogCapture log;
};

TEST_F(Transport, ShortGetRequestsTwentyOneBytesAndCopiesOnlyLen) {
    // A 4-byte checksum reply is pending after the checksum command.
    unsigned char cmdr[21] = {0, 0x0A, 0x0C};
    ASSERT_EQ(my_hid_send_feature_report(dev, cmdr, 21), 21);

    // The fill pattern marks the 27 bytes past len. If the wrapper copied a whole 21-byte report
    // into the caller's buffer, bytes 5 to 20 would lose their 0xAB.
    unsigned char buf[32];
    std::memset(buf, 0xAB, sizeof buf);
    buf[0] = 0;
    // The length passed in counts the report ID byte but the result does not: 5 asked for, 4
    // payload bytes returned.
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 5), 4);
    EXPECT_EQ(buf[0], 0);
    for (size_t i = 5; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xAB) << "byte " << i << " is past len";
    EXPECT_TRUE(log.full().empty());
}

TEST_F(Transport, GetSucceedsOnlyOnTheExactPayloadCount) {
    // The configuration reply carries 20 payload bytes; asking for 64 never matches.
    refusals_expected = true;  // the adapter has nothing more to say after the first get
    ASSERT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), 21);
    unsigned char buf[65] = {};
    const auto start = Clock::now();
    // 65 asks for 64 payload bytes and no try can deliver that many, so the get uses up its 100
    // tries and returns -1.
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 65), -1);
    const auto took = Clock::now() - start;
    // The bound counts one pause for each of the 100 tries, the last one included. Skipping the
    // pause after the final try could bring the time below it.
    EXPECT_GE(took, std::chrono::milliseconds(100 * transport::kGetRetryPauseMs));
    EXPECT_EQ(wire(Kind::FeatureGet).size(), 100u);
    const auto errors = log.full_matching("Error Get Report");
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix. The text after it comes from the HID layer and is
    // left unchecked.
    EXPECT_EQ(errors[0].rfind("***ERR*** Error Get Report -- Could not get feature report from device. "
                              "Error reported was: ",
                              0),
              0u)
        << errors[0];
}

TEST_F(Transport, InvalidArgumentsFailQuietlyWithoutIo) {
    // The buffer is larger than the 257 bytes asked for below, so a wrapper that let that length
    // through would fail the check, not overrun the array.
    unsigned char buf[300] = {};
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 257), -1);
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 0), -1);
    EXPECT_EQ(my_hid_get_feature_report(nullptr, buf, 21), -1);
    EXPECT_EQ(my_hid_get_feature_report(dev, nullptr, 21), -1);
    EXPECT_EQ(my_hid_send_feature_report(nullptr, buf, 21), -1);
    EXPECT_EQ(my_hid_send_feature_report(dev, nullptr, 21), -1);
    EXPECT_EQ(my_hid_write(nullptr, buf, 65), -1);
    EXPECT_EQ(my_hid_write(dev, nullptr, 65), -1);
    // One check covers all eight calls above: none of them reached the adapter, and none logged an
    // error.
    EXPECT_TRUE(model().transcript().empty());
    EXPECT_TRUE(log.full().empty());
}

TEST_F(Transport, StopFlagEndsEveryWrapperBeforeAnyIo) {
    // The arguments below are valid, so the flag alone has to stop the calls. A get with no reply
    // pending would return -1 anyway; the empty transcript and log are what tell an early exit
    // from tries that ran out.
    thread_stop = true;
    unsigned char buf[65] = {};
    EXPECT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), -1);
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 21), -1);
    EXPECT_EQ(my_hid_write(dev, buf, 65), -1);
    EXPECT_TRUE(model().transcript().empty());
    EXPECT_TRUE(log.full().empty());
}

TEST_F(Transport, SendThatFailsIsReportedAtOnce) {
    // Only one failure is queued. A second try would be accepted and return 21, so -1 together
    // with a single FeatureSet shows that the wrapper gave up at once.
    model().set_faults({.send_fail = 1});
    EXPECT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), -1);
    EXPECT_EQ(wire(Kind::FeatureSet).size(), 1u) << "a negative send is not retried";
    const auto errors = log.full_matching("Error Send Report");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("***ERR*** Error Send Report -- Could not send feature report to device. "
                              "Error reported was: ",
                              0),
              0u);
}

// A short result is tried again, up to 50 times for a send and 10 for a write, while a negative
// one ends the call. The cases sit on both sides of each limit: 49 short sends leave the 50th try
// to succeed, 50 leave none.
TEST_F(Transport, ShortResultsAreRetriedUpToTheLimit) {
    struct Case {
        const char* name;
        emu::Faults faults;
        int expected;
        size_t attempts;
        // Null means the case must log no error line.
        const char* error;
    };
    const Case cases[] = {
        {"send short 49 times then accepted", {.send_short = 49}, 21, 50, nullptr},
        {"send short 50 times", {.send_short = 50}, -1, 50, "Error Send Report"},
        {"write short 9 times then accepted", {.write_short = 9}, 0, 10, nullptr},
        {"write short 10 times", {.write_short = 10}, -1, 10, "Error HID Write"},
        {"write fails at once", {.write_fail = 1}, -1, 1, "Error HID Write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The attempt counts are read from the transcript, so each case has to start with an empty
        // one.
        model().clear_transcript();
        model().set_faults(c.faults);
        LogCapture local;
        // The kind of case is derived from send_short alone. A new send case with another fault
        // would take the write branch.
        const bool is_send = c.faults.send_short > 0;
        int res;
        if (is_send) {
            res = my_hid_send_feature_report(dev, kGetConfig, 21);
            // Drain the reply of an accepted command so the next case starts clean.
            unsigned char reply[21] = {};
            if (res > 0) {
                ASSERT_EQ(my_hid_get_feature_report(dev, reply, 21), 20);
            }
        } else {
            // An EEPROM write of one block gives the output report somewhere to go.
            unsigned char cmdr[21] = {0, 0x02, 0x10, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 64};
            // The write faults do not touch this feature report, so it must pass at the first try.
            // It is recorded as a FeatureSet and does not add to the Write attempts counted below.
            ASSERT_EQ(my_hid_send_feature_report(dev, cmdr, 21), 21);
            unsigned char block[65] = {};
            res = my_hid_write(dev, block, 65);
        }
        EXPECT_EQ(res, c.expected);
        EXPECT_EQ(wire(is_send ? Kind::FeatureSet : Kind::Write).size(), c.attempts);
        // Exactly one error line in total, and the next check ties it to the right wrapper. The
        // local capture keeps errors of earlier cases out of the count.
        EXPECT_EQ(local.full_matching("***ERR***").size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_EQ(local.full_matching(c.error).size(), 1u);
        }
        // Faults and refusals belong to one case; any left over would change the next one's
        // result.
        model().set_faults({});
        model().clear_refusals();
    }
    refusals_expected = true;  // the abandoned write leaves the adapter waiting
}

TEST_F(Transport, MaxRetryCountersGrowOnlyAndLogEachNewMaximum) {
    unsigned char buf[21] = {};
    // First-try success: counter untouched, no line.
    ASSERT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), 21);
    ASSERT_EQ(my_hid_get_feature_report(dev, buf, 21), 20);
    EXPECT_EQ(g_get_feature_report_max_retryTime, 0);
    EXPECT_TRUE(log.brief().empty());

    // With the maximum preset to 2, three failed gets before the fourth succeeds make 3 retries,
    // which raises it and logs a line. In the second round 3 is not above 3, so nothing is logged.
    g_get_feature_report_max_retryTime = 2;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), 21);
        model().set_faults({.get_fail = 3});
        ASSERT_EQ(my_hid_get_feature_report(dev, buf, 21), 20);
        EXPECT_EQ(g_get_feature_report_max_retryTime, 3);
    }
    const auto lines = log.brief();
    ASSERT_EQ(lines.size(), 1u) << "the second round ties the maximum and logs nothing";
    EXPECT_EQ(lines[0], "Get Feature Report -- g_get_feature_report_max_retryTime = 3");
    EXPECT_EQ(log.full_matching("g_get_feature_report_max_retryTime = 3").size(), 1u);

    // The send counter is separate from the get counter: two short sends give 2 and a new line,
    // although the get maximum already stands at 3.
    model().set_faults({.send_short = 2});
    ASSERT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), 21);
    EXPECT_EQ(g_send_feature_report_max_retryTime, 2);
    EXPECT_EQ(log.brief().back(), "Send Feature Report -- g_send_feature_report_max_retryTime = 2");
}

TEST_F(Transport, WrongLengthRepliesAreRetriedLikeNoReply) {
    unsigned char buf[21] = {};
    ASSERT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), 21);
    // Two replies of the wrong length, then the right one: three gets on the wire and 2 retries.
    // The reply is still there for the third get, so no new command is needed.
    model().set_faults({.get_wrong_length = 2});
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 21), 20);
    EXPECT_EQ(wire(Kind::FeatureGet).size(), 3u);
    EXPECT_EQ(g_get_feature_report_max_retryTime, 2);
}

TEST_F(Transport, WholeOutputReportReturnsZero) {
    unsigned char cmdr[21] = {0, 0x02, 0x10, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 64};
    // The block write has to be announced first, so that the adapter expects the output report.
    ASSERT_EQ(my_hid_send_feature_report(dev, cmdr, 21), 21);
    unsigned char block[65] = {};
    // Success is 0 here, not a byte count as with the feature report wrappers, so a caller must
    // not test for a positive result.
    EXPECT_EQ(my_hid_write(dev, block, 65), 0);
}

// Replugs the fixture's adapter with a report descriptor that declares
// reports, and opens it again.
void Redeclare(std::unique_ptr<emu::EmulatedAdapter>& adapter, hid_device*& dev, const emu::Reports& reports) {
    hid_close(dev);
    adapter->unplug();
    adapter->model().set_reports(reports);
    adapter->plug();
    const std::string path = adapter->hidraw_path();
    dev = hid_open_path(path.c_str());
    ASSERT_NE(dev, nullptr);
    // As the link tells it of every handle it opens: the new handle may come
    // at the closed one's address, whose lengths the transport kept.
    sa_transport_opened(dev, path.c_str(), sa_report_lengths(path.c_str(), dev));
    adapter->model().clear_transcript();
}

// Reports declared longer than the wire's carry it on every system: where the
// system refuses a get shorter than the feature report (Windows) the get asks
// for the whole report and still judges the reply by its count, and where it
// pads an output report its padded count is a complete write; hidraw is asked
// for the wire's exact lengths.
TEST_F(Transport, LongerDeclaredReportsCarryTheWire) {
    ASSERT_NO_FATAL_FAILURE(Redeclare(adapter, dev, {.feature = 64, .output = 128}));
    // hidraw passes every report as it is; the stand-in sizes them as Windows does.
    const bool sized = emu::EmulatedAdapter::umockdev_dir().empty();
    unsigned char checksum[21] = {0, 0x0A, 0x0C};
    ASSERT_EQ(my_hid_send_feature_report(dev, checksum, 21), 21);
    unsigned char buf[21] = {};
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 5), 4);
    ASSERT_EQ(my_hid_send_feature_report(dev, kGetConfig, 21), 21);
    EXPECT_EQ(my_hid_get_feature_report(dev, buf, 21), 20);
    unsigned char write[21] = {0, 0x02, 0x10, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 64};
    ASSERT_EQ(my_hid_send_feature_report(dev, write, 21), 21);
    unsigned char block[65] = {0, 0x3C};
    EXPECT_EQ(my_hid_write(dev, block, 65), 0);
    EXPECT_EQ(model().eeprom(0, 1), std::vector<uint8_t>{0x3C});

    std::vector<size_t> requested, sent;
    for (const auto& e : wire(Kind::FeatureGet)) requested.push_back(e.requested);
    for (const auto& e : wire(Kind::FeatureSet)) sent.push_back(e.bytes.size());
    EXPECT_EQ(requested, (std::vector<size_t>(2, sized ? 65 : 21)));
    EXPECT_EQ(sent, (std::vector<size_t>(3, sized ? 65 : 21)));
    EXPECT_EQ(wire(Kind::Write).at(0).bytes.size(), sized ? 129u : 65u);
    EXPECT_EQ(wire(Kind::Write).size(), 1u) << "the padded write was taken for a short one";
    EXPECT_TRUE(log.full().empty());
}

// An adapter may take a while to accept a block (a flash page being
// programmed); the transport allows a write 10 s, so a block it takes 1.5 s
// to accept is written at the first try.
TEST_F(Transport, ABlockTheAdapterTakesOneAndAHalfSecondsToAcceptIsWritten) {
    unsigned char write[21] = {0, 0x02, 0x10, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 64};
    ASSERT_EQ(my_hid_send_feature_report(dev, write, 21), 21);
    model().set_faults({.slow_writes = 1, .slow_write_time = std::chrono::milliseconds(1500)});
    unsigned char block[65] = {0, 0x5E};
    EXPECT_EQ(my_hid_write(dev, block, 65), 0);
    EXPECT_EQ(wire(Kind::Write).size(), 1u);
    EXPECT_EQ(model().eeprom(0, 1), std::vector<uint8_t>{0x5E});
    EXPECT_TRUE(log.full().empty()) << log.full().front();
}

TEST(SaSleep, SleepsAtLeastTheAskedTime) {
    for (unsigned ms : {1u, 20u, 21u, 60u}) {
        const auto start = Clock::now();
        SA_SLEEP(ms);
        // Only the lower bound is checked, since the scheduler may wake the thread late by any
        // amount. The steady clock keeps changes of the system time out of the measurement.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms)) << ms << " ms";
    }
}

}  // namespace
