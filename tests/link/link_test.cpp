// Link recovery against the emulated adapter: enumeration retries, safe
// reconnects with their counters, reboot and reconnect across the adapter's
// absence, and the handling of the two globals.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/link.h"
#include "adapter_fixture.h"
#include "common/log_capture.h"
#include "common/when_seen.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Link : public ::testing::Test {
protected:
    void SetUp() override {
        thread_stop = false;
        retryTimes_max = 0;
    }
    void TearDown() override {
        thread_stop = false;
        if (pHidDevice) hid_close(pHidDevice);
        pHidDevice = nullptr;
        hid_free_enumeration(pDevices);
        pDevices = nullptr;
    }
    int reconnect() { return sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID); }
    int safe_reconnect() { return sa_hid_safe_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID); }
    LogCapture log;
};

TEST_F(Link, AbsentAdapterIsEnumeratedElevenTimesOverTwoSeconds) {
    std::optional<emu::EmulatedAdapter> gone{std::in_place};
    ASSERT_EQ(reconnect(), 0);
    ASSERT_NE(pHidDevice, nullptr);
    gone.reset();  // unplugged: the open handle must be closed, the list dropped

    const auto start = Clock::now();
    EXPECT_EQ(reconnect(), -1);
    const auto took = Clock::now() - start;
    EXPECT_EQ(pHidDevice, nullptr);
    EXPECT_EQ(pDevices, nullptr);
    // The ten pauses; how much longer the enumerations take is the machine's.
    EXPECT_GE(took, milliseconds(10 * 200));

    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back("Reconnect -- NG retry " + std::to_string(i) + " times");
    EXPECT_EQ(log.full(), expected);
}

TEST_F(Link, PresentAdapterIsOpenedAtOnceWithoutALogLine) {
    emu::EmulatedAdapter adapter;
    EXPECT_EQ(reconnect(), 0);
    ASSERT_NE(pHidDevice, nullptr);
    ASSERT_NE(pDevices, nullptr);
    EXPECT_EQ(pDevices->vendor_id, SA_USB_VID);
    EXPECT_EQ(pDevices->product_id, SA_USB_PID);
    EXPECT_TRUE(log.full().empty());
    HIDSA_SYS_CONFIG cfg{};
    EXPECT_EQ(sa_get_config(pHidDevice, &cfg), 20);
}

TEST_F(Link, StopFlagOnEntryTouchesNothing) {
    emu::EmulatedAdapter adapter;
    ASSERT_EQ(reconnect(), 0);
    hid_device* const open = pHidDevice;
    hid_device_info* const list = pDevices;
    adapter.model().clear_transcript();

    thread_stop = true;
    EXPECT_EQ(reconnect(), -1);
    EXPECT_EQ(safe_reconnect(), -1);
    EXPECT_EQ(pHidDevice, open);
    EXPECT_EQ(pDevices, list);
    thread_stop = false;
    HIDSA_SYS_CONFIG cfg{};
    EXPECT_EQ(sa_get_config(pHidDevice, &cfg), 20) << "the handle was left open";
    EXPECT_TRUE(log.full().empty());
}

TEST_F(Link, AnOpenThatFailsLeavesANullHandle) {
    emu::EmulatedAdapter adapter;
    adapter.model().set_faults({.open_fail = 1});
    EXPECT_EQ(reconnect(), 0);
    EXPECT_EQ(pHidDevice, nullptr);
    EXPECT_NE(pDevices, nullptr);
}

TEST_F(Link, SafeReconnectFirstTimeLogsZeroAndKeepsTheMaximum) {
    emu::EmulatedAdapter adapter;
    retryTimes_max = 4;
    EXPECT_EQ(safe_reconnect(), 0);
    EXPECT_EQ(retryTimes_max, 4);
    EXPECT_EQ(log.full(), std::vector<std::string>{"sa_hid_safe_reconnect -- OK, sa_hid_safe_reconnect retry again 0"});
}

TEST_F(Link, SafeReconnectCountsFailedAttemptsAndRaisesTheMaximum) {
    emu::EmulatedAdapter adapter;
    adapter.model().set_faults({.open_fail = 3});
    retryTimes_max = 1;
    EXPECT_EQ(safe_reconnect(), 0);
    EXPECT_EQ(retryTimes_max, 3);
    const std::vector<std::string> expected = {
        "***ERR*** sa_hid_safe_reconnect -- NG, Retry again 1",
        "***ERR*** sa_hid_safe_reconnect -- NG, Retry again 2",
        "sa_hid_safe_reconnect -- Max Retry times 2",
        "***ERR*** sa_hid_safe_reconnect -- NG, Retry again 3",
        "sa_hid_safe_reconnect -- Max Retry times 3",
        "sa_hid_safe_reconnect -- OK, sa_hid_safe_reconnect retry again 3",
    };
    EXPECT_EQ(log.full(), expected);
}

TEST_F(Link, RebootAndReconnectAcrossTheAbsence) {
    struct Case {
        milliseconds absence;  // shorter and longer than the 2 s wait after the reboot
    };
    for (const Case c : {Case{milliseconds(1000)}, Case{milliseconds(2600)}}) {
        SCOPED_TRACE(testing::Message() << "absence " << c.absence.count() << " ms");
        emu::EmulatedAdapter adapter;
        adapter.set_absence_time(c.absence);
        ASSERT_EQ(reconnect(), 0);
        const auto start = Clock::now();
        EXPECT_EQ(sa_reboot_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, SA_REBOOT_GUARD), 0);
        const auto took = Clock::now() - start;
        EXPECT_EQ(adapter.model().reboots(), 1);
        ASSERT_NE(pHidDevice, nullptr);
        HIDSA_SYS_CONFIG cfg{};
        EXPECT_EQ(sa_get_config(pHidDevice, &cfg), 20) << "the new handle talks to the adapter";
        EXPECT_GE(took, std::max(c.absence, milliseconds(2000)) + milliseconds(500));
        EXPECT_TRUE(adapter.model().refusals().empty());
        hid_close(pHidDevice);
        pHidDevice = nullptr;
    }
}

TEST_F(Link, AdapterThatNeverReturnsFailsTheRebootReconnect) {
    emu::EmulatedAdapter adapter;
    adapter.model().set_faults({.never_return_after_reboot = true});
    ASSERT_EQ(reconnect(), 0);
    EXPECT_EQ(sa_reboot_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, SA_REBOOT_GUARD), -1);
    EXPECT_EQ(pHidDevice, nullptr);
    EXPECT_EQ(pDevices, nullptr);
    EXPECT_EQ(log.full_matching("NG, Retry again").size(), 10u);
}

TEST_F(Link, StopDuringTheRebootWaitCountsAsSuccess) {
    emu::EmulatedAdapter adapter;
    ASSERT_EQ(reconnect(), 0);
    {
        // Once the adapter has taken the reboot, the tool is in its wait.
        WhenSeen stopper(adapter.model(), emu::TranscriptEntry::Kind::Reboot, 1, [] { thread_stop = true; });
        EXPECT_EQ(sa_reboot_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, SA_REBOOT_GUARD), 0);
        EXPECT_TRUE(stopper.fired());
    }
    EXPECT_TRUE(log.full_matching("NG").empty()) << "a stop is not an error";
}

TEST_F(Link, FirstOfSeveralMatchingAdaptersIsOpened) {
    emu::EmulatedAdapter first(emu::AdapterOptions{.port = 1, .serial = "FIRST"});
    emu::EmulatedAdapter second(emu::AdapterOptions{.port = 2, .serial = "SECOND"});
    first.model().clear_transcript();
    second.model().clear_transcript();
    ASSERT_EQ(reconnect(), 0);
    ASSERT_NE(pDevices->next, nullptr) << "both adapters are enumerated";
    HIDSA_SYS_CONFIG cfg{};
    ASSERT_EQ(sa_get_config(pHidDevice, &cfg), 20);
    const bool first_listed = std::string(pDevices->path) == first.hidraw_path();
    emu::EmulatedAdapter& opened = first_listed ? first : second;
    emu::EmulatedAdapter& other = first_listed ? second : first;
    EXPECT_EQ(std::string(pDevices->path), opened.hidraw_path());
    EXPECT_FALSE(of_kind(opened.model().transcript(), Kind::FeatureGet).empty());
    EXPECT_TRUE(of_kind(other.model().transcript(), Kind::FeatureGet).empty());
}

// The system may list one adapter several times: once per top-level usage
// (one path) and once per HID interface (a path each). Those count as one;
// two USB devices as two. With one adapter the first listing is opened.
TEST_F(Link, AdaptersAreCountedByTheirUsbDeviceNotByListing) {
    struct Case {
        const char* name;
        emu::Listing listing;
        bool second_adapter;
        int count;
        unsigned collections = 1;
    };
    for (const Case& c : {Case{"listed once", emu::Listing::Once, false, 1},
                          Case{"two usages", emu::Listing::TwoUsages, false, 1},
                          // On Windows a path of its own, listed first, that takes no command.
                          Case{"an input-only collection first", emu::Listing::Once, false, 1, 2},
                          Case{"two interfaces", emu::Listing::TwoInterfaces, false, 1},
                          Case{"two interfaces and another adapter", emu::Listing::TwoInterfaces, true, 2}}) {
        SCOPED_TRACE(c.name);
        emu::EmulatedAdapter a(emu::AdapterOptions{.port = 1, .plugged = false, .listing = c.listing});
        a.model().set_reports({.collections = c.collections});
        a.plug();
        std::optional<emu::EmulatedAdapter> b;
        if (c.second_adapter) b.emplace(emu::AdapterOptions{.port = 2, .serial = "SECOND"});
        EXPECT_EQ(sa_hid_count(SA_USB_VID, SA_USB_PID), c.count);
        ASSERT_EQ(reconnect(), 0);
        ASSERT_NE(pHidDevice, nullptr);
        // hidraw's listings of one node share its path (and hidapi 0.13's
        // hidraw backend cannot say what an open handle is); Windows gives
        // each collection its own.
        const hid_device_info* info = hid_get_device_info(pHidDevice);
        EXPECT_EQ(std::string(info ? info->path : pDevices->path), a.hidraw_path());
        HIDSA_SYS_CONFIG cfg{};
        EXPECT_GE(sa_get_config(pHidDevice, &cfg), 0) << "the one opened takes commands";
        hid_close(pHidDevice);
        pHidDevice = nullptr;
    }
}

// The adapter is known by its USB port as well as by what it carries: its
// port is reported with it, two adapters have two, and after a reboot only
// the one at the searched port is a candidate, whatever the others carry.
// A candidate that does not answer may be the adapter still starting: the
// attempt fails and is tried again, never settled by another adapter.
bool PassesByConfigByte(hid_device* d) {
    HIDSA_SYS_CONFIG cfg{};
    return sa_get_config(d, &cfg) >= 0 && cfg.reserved1[0] == 0x5A;
}
int CheckByConfigByte(hid_device* d) {
    HIDSA_SYS_CONFIG cfg{};
    if (sa_get_config(d, &cfg) < 0) return -1;
    return cfg.reserved1[0] == 0x5A ? 1 : 0;
}

TEST_F(Link, AfterARebootOnlyTheAdapterAtItsPortIsACandidate) {
    struct Case {
        const char* name;
        bool searched_passes;      // the searched adapter carries what the check wants
        int searched_get_fails;    // its first N feature gets fail (it is still starting)
        int result;
    };
    const Case cases[] = {
        {"both pass: the one at the port is kept", true, 0, 0},
        {"it fails its first read: tried again, not settled by the other", true, 100, 0},
        {"another adapter stands at its port", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::EmulatedAdapter other(emu::AdapterOptions{.port = 1, .serial = "OTHER"});
        emu::EmulatedAdapter searched(emu::AdapterOptions{.port = 2, .listing = emu::Listing::TwoInterfaces});
        other.model().set_config_bytes(3, {0x5A});
        searched.model().set_config_bytes(3, {static_cast<uint8_t>(c.searched_passes ? 0x5A : 0x00)});
        const std::vector<std::string> locations = sa_hid_locations(SA_USB_VID, SA_USB_PID);
        ASSERT_EQ(locations, (std::vector<std::string>{"1-1", "1-2"}));
        searched.model().set_faults({.get_fail = c.searched_get_fails});
        other.model().clear_transcript();

        const int res = sa_hid_safe_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, CheckByConfigByte,
                                              "1-2");
        EXPECT_EQ(res, c.result);
        ASSERT_EQ(pHidDevice != nullptr, c.result == 0);
        if (pHidDevice) {
            EXPECT_EQ(sa_hid_location(), "1-2");
            EXPECT_TRUE(PassesByConfigByte(pHidDevice)) << "the handle kept is the searched adapter's";
        }
        EXPECT_EQ(other.model().transcript_count(Kind::Open), 0u) << "the adapter at another port was opened";
        for (const emu::EmulatedAdapter* x : {&other, &searched})
            EXPECT_TRUE(of_kind(x->model().transcript(), Kind::Write).empty());
        if (pHidDevice) hid_close(pHidDevice);
        pHidDevice = nullptr;
    }
}

// Listed after its restart but never answering: given up after the eleven
// attempts, each its settling pause and the transport's tries, not after
// eleven enumerations' worth of them per attempt.
TEST_F(Link, AnAdapterThatIsListedButNeverAnswersIsGivenUpInBoundedTime) {
    emu::EmulatedAdapter adapter(emu::AdapterOptions{.port = 3});
    adapter.model().set_faults({.get_fail = 1 << 30});
    const auto start = Clock::now();
    EXPECT_EQ(sa_hid_safe_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID, CheckByConfigByte, "1-3"), -1);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    std::printf("listed but never answering: given up after %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_EQ(pHidDevice, nullptr);
    EXPECT_EQ(log.full_matching("NG, Retry again").size(), 10u);
    EXPECT_TRUE(log.full_matching("NG retry").empty()) << "an adapter that is listed is no empty enumeration";
    // Eleven attempts of the settling pause and one request's tries (100 of
    // them, 10 ms apart), with room for a loaded machine; the fault this
    // guards against took eleven times as long.
    EXPECT_LT(took, std::chrono::seconds(11 * 3));
}

}  // namespace

namespace {

// Why an adapter that is listed would not open: the system's errno and
// hidapi's text, kept for the search's hint; forgotten after an open works.
TEST_F(Link, AFailedOpenKeepsItsReason) {
    struct Case {
        const char* name;
        int refused_with;          // errno of the emulated refusal; 0: the node is gone instead
        int error;
        const wchar_t* text_start; // of hidapi's text; empty when hidapi keeps none
    };
    const Case cases[] = {
        {"refused: not permitted", EACCES, EACCES, L""},
        {"refused: busy", EBUSY, EBUSY, L""},
        {"refused: input/output error", EIO, EIO, L""},
        {"node gone between listing and opening", 0, ENOENT, L"Failed to open a device with path '/dev/hidraw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::EmulatedAdapter adapter;
        std::string node;
        if (c.refused_with) {
            adapter.model().set_faults({.open_fail = 1, .open_errno = c.refused_with});
        } else {
            node = emu::EmulatedAdapter::umockdev_dir() + adapter.hidraw_path();
            ASSERT_EQ(std::rename(node.c_str(), (node + ".away").c_str()), 0) << node;
        }
        ASSERT_EQ(reconnect(), 0);
        EXPECT_EQ(pHidDevice, nullptr);
        EXPECT_EQ(sa_hid_open_failure().error, c.error);
        const std::wstring text = sa_hid_open_failure().text;
        if (*c.text_start)
            EXPECT_EQ(text.rfind(c.text_start, 0), 0u) << std::string(text.begin(), text.end());
        else
            EXPECT_EQ(text, L"");

        if (!node.empty()) {
            ASSERT_EQ(std::rename((node + ".away").c_str(), node.c_str()), 0);
        }
        ASSERT_EQ(reconnect(), 0);
        EXPECT_NE(pHidDevice, nullptr);
        EXPECT_EQ(sa_hid_open_failure().error, 0);
        EXPECT_EQ(sa_hid_open_failure().text, L"");
    }
}

}  // namespace
