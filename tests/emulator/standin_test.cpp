// The stand-in HID library itself (emulator/standin_hid.h), where the tests
// of the emulator and of the tool do not look: the paths it derives from the
// port, the handles that die with the plug they opened, and the conventions
// of hidapi's Windows backend it follows (listing, errors, strings).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cwchar>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/emulated_adapter.h"
#include "emulator/report_descriptor.h"
#include "emulator/standin_hid.h"
#include "support/raw_hid.h"

using namespace std::chrono_literals;
using Kind = emu::TranscriptEntry::Kind;
namespace wire = emu::wire;

namespace {

struct Listed {
    std::string path;
    unsigned short usage_page, usage;
    int interface_number;
};

std::vector<Listed> listing() {
    std::vector<Listed> out;
    hid_device_info* devs = hid_enumerate(wire::kVendorId, wire::kProductId);
    for (const hid_device_info* d = devs; d; d = d->next)
        out.push_back({d->path, d->usage_page, d->usage, d->interface_number});
    hid_free_enumeration(devs);
    return out;
}

std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const Listed& l : listing()) out.push_back(l.path);
    return out;
}

bool answers(hid_device* d) {
    std::vector<unsigned char> reply;
    return rawhid::send(d, rawhid::get_config()) == 21 && rawhid::get(d, reply, 21) == 21;
}

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Windows' device interface path of a HID device of the adapter's ids, in
// lower case as Windows lists it: an interface of several, a top-level
// collection of several, each collection's instance counted from 0.
const std::regex kWindowsPath(R"(\\\\\?\\hid#vid_1fc9&pid_0083(&mi_0[01])?(&col0[1-3])?#7&[0-9a-f]{8}&0&000[0-2]#)"
                              R"(\{4d1e55b2-f16f-11cf-88cb-001111000030\})");

void reboot_and_wait(emu::EmulatedAdapter& adapter) {
    const unsigned plugs = adapter.plugs();
    rawhid::Handle h(hid_open_path(adapter.hidraw_path().c_str()));
    ASSERT_TRUE(h);
    ASSERT_EQ(rawhid::send(h.get(), rawhid::reboot()), 21);
    ASSERT_TRUE(adapter.wait_plugs(plugs + 1, 60s));
}

class Standin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hid_init(), 0); }
};

// --- paths -------------------------------------------------------------------

// A path names the port, not the plug: the same after a reboot (which the
// product's reconnect relies on to find the adapter again), another at
// another port, whichever adapter came first. The port is one of this
// process's bus: the shared library's bus, the same in every process, gives
// the port another path.
TEST_F(Standin, PathsComeFromThePortOfTheProcesssBusTheSameAcrossARebootAndApartBetweenPorts) {
    emu::EmulatedAdapter five(emu::AdapterOptions{.port = 5, .absence = 100ms});
    emu::EmulatedAdapter two(emu::AdapterOptions{.port = 2, .absence = 100ms});
    const std::string at_two = two.hidraw_path(), at_five = five.hidraw_path();
    EXPECT_TRUE(std::regex_match(at_two, kWindowsPath)) << at_two;
    EXPECT_TRUE(std::regex_match(at_five, kWindowsPath)) << at_five;
    EXPECT_NE(at_two, at_five);
    EXPECT_EQ(paths(), (std::vector<std::string>{at_two, at_five})) << "listed in port order";

    ASSERT_NO_FATAL_FAILURE(reboot_and_wait(two));
    EXPECT_EQ(two.hidraw_path(), at_two);
    EXPECT_EQ(paths(), (std::vector<std::string>{at_two, at_five}));

    // Moved to another socket while away: another path, listed by its new port.
    two.move_to_port(9);
    two.replug();
    EXPECT_NE(two.hidraw_path(), at_two);
    EXPECT_NE(two.hidraw_path(), at_five);
    EXPECT_EQ(paths(), (std::vector<std::string>{at_five, two.hidraw_path()}));
    EXPECT_EQ(emu::standin::device_path(2, emu::Listing::Once), at_two);
    EXPECT_NE(emu::standin::device_path(2, emu::Listing::Once, 0, emu::standin::kSharedBus), at_two)
        << "another process's test adapter at port 2 would meet this one";
}

// --- handles -------------------------------------------------------------------

// A handle belongs to the plug it opened: once the adapter has left the bus
// every call on it fails, with the adapter back under the same path or not,
// and reaches the adapter no more (on Linux, ENODEV does this).
TEST_F(Standin, AHandleFailsEveryCallOnceItsAdapterLeftTheBusAlsoAfterItIsBack) {
    struct Call {
        const char* name;
        std::function<int(hid_device*)> call;
        const wchar_t* op;  // the Windows backend's name for the step that fails
    };
    unsigned char buffer[65] = {};
    wchar_t text[32];
    const Call calls[] = {
        {"send feature", [](hid_device* d) { return rawhid::send(d, rawhid::get_config()); }, L"HidD_SetFeature"},
        {"get feature", [&](hid_device* d) { return hid_get_feature_report(d, buffer, 21); },
         L"Get Input/Feature Report DeviceIoControl"},
        {"write", [](hid_device* d) { return rawhid::write_block(d, nullptr, 0); }, L"WriteFile"},
        {"read", [&](hid_device* d) { return hid_read_timeout(d, buffer, 64, 10); }, L"ReadFile"},
        {"input report", [&](hid_device* d) { return hid_get_input_report(d, buffer, 65); },
         L"Get Input/Feature Report DeviceIoControl"},
        {"indexed string", [&](hid_device* d) { return hid_get_indexed_string(d, 3, text, 32); },
         L"HidD_GetIndexedString"},
    };
    struct Leave {
        const char* name;
        std::function<void(emu::EmulatedAdapter&)> leave;
    } leaves[] = {
        {"rebooted", [](emu::EmulatedAdapter& a) { reboot_and_wait(a); }},
        {"unplugged and plugged in again", [](emu::EmulatedAdapter& a) { a.replug(); }},
    };
    for (const Leave& l : leaves) {
        SCOPED_TRACE(l.name);
        emu::EmulatedAdapter adapter(emu::AdapterOptions{.absence = 100ms});
        rawhid::Handle old(hid_open_path(adapter.hidraw_path().c_str()));
        ASSERT_TRUE(old);
        ASSERT_TRUE(answers(old.get()));
        const std::string path = adapter.hidraw_path();
        ASSERT_NO_FATAL_FAILURE(l.leave(adapter));
        ASSERT_TRUE(adapter.plugged());
        ASSERT_EQ(paths(), std::vector<std::string>{path});
        const size_t reports = adapter.model().transcript_count(Kind::FeatureSet) +
                               adapter.model().transcript_count(Kind::FeatureGet) +
                               adapter.model().transcript_count(Kind::Write);
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            errno = 0;
            EXPECT_EQ(c.call(old.get()), -1);
            EXPECT_EQ(errno, ENODEV);
            EXPECT_EQ(narrow(hid_error(old.get())), narrow(c.op) + ": (0x0000048F) The device is not connected.");
        }
        EXPECT_EQ(adapter.model().transcript_count(Kind::FeatureSet) +
                      adapter.model().transcript_count(Kind::FeatureGet) +
                      adapter.model().transcript_count(Kind::Write),
                  reports)
            << "a dead handle reached the adapter";
        rawhid::Handle again(hid_open_path(path.c_str()));
        ASSERT_TRUE(again);
        EXPECT_TRUE(answers(again.get()));
        EXPECT_EQ(narrow(hid_error(again.get())), "Success");
        EXPECT_TRUE(adapter.model().refusals().empty());
    }
}

// A blocking read waits for input the adapter never sends, and ends when the
// adapter leaves the bus, instead of waiting for good.
TEST_F(Standin, ABlockingReadEndsWhenTheAdapterLeaves) {
    emu::EmulatedAdapter adapter;
    rawhid::Handle h(hid_open_path(adapter.hidraw_path().c_str()));
    ASSERT_TRUE(h);
    unsigned char buffer[64];
    EXPECT_EQ(hid_read_timeout(h.get(), buffer, sizeof buffer, 20), 0);
    ASSERT_EQ(hid_set_nonblocking(h.get(), 1), 0);
    EXPECT_EQ(hid_read(h.get(), buffer, sizeof buffer), 0);
    ASSERT_EQ(hid_set_nonblocking(h.get(), 0), 0);
    std::thread pull([&] {
        // The unplug must find the read waiting: when it comes first, the
        // read fails at once, which passes as well.
        std::this_thread::sleep_for(50ms);
        adapter.unplug();
    });
    EXPECT_EQ(hid_read(h.get(), buffer, sizeof buffer), -1);
    pull.join();
}

// --- listing -------------------------------------------------------------------

// As the Windows backend lists a device: the interface number only for a
// device of several interfaces, a path per interface, one container id for
// the whole device.
TEST_F(Standin, ListsEachListingAsTheWindowsBackendDoes) {
    struct Case {
        const char* name;
        emu::Listing listing;
        std::vector<unsigned short> usages;
        std::vector<int> interfaces;
        size_t distinct_paths;
    };
    const Case cases[] = {
        {"once", emu::Listing::Once, {1}, {-1}, 1},
        {"two usages", emu::Listing::TwoUsages, {1, 2}, {-1, -1}, 2},
        {"two interfaces", emu::Listing::TwoInterfaces, {1, 1}, {0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::EmulatedAdapter a(emu::AdapterOptions{.port = 4, .listing = c.listing});
        const std::vector<Listed> l = listing();
        ASSERT_EQ(l.size(), c.usages.size());
        std::vector<std::string> distinct;
        for (size_t i = 0; i < l.size(); ++i) {
            EXPECT_TRUE(std::regex_match(l[i].path, kWindowsPath)) << l[i].path;
            EXPECT_EQ(l[i].usage_page, 0xFF00);
            EXPECT_EQ(l[i].usage, c.usages[i]);
            EXPECT_EQ(l[i].interface_number, c.interfaces[i]);
            if (std::find(distinct.begin(), distinct.end(), l[i].path) == distinct.end()) distinct.push_back(l[i].path);
        }
        ASSERT_EQ(distinct.size(), c.distinct_paths);
        EXPECT_EQ(distinct.front(), a.hidraw_path());
        std::vector<std::vector<uint8_t>> containers;
        for (const std::string& path : distinct) {
            rawhid::Handle h(hid_open_path(path.c_str()));
            ASSERT_TRUE(h) << path;
            // The second usage is a collection of input reports alone.
            EXPECT_EQ(answers(h.get()), path.find("&col02") == std::string::npos) << path;
            EXPECT_EQ(std::string(hid_get_device_info(h.get())->path), path);
            std::vector<uint8_t> id(16);
            ASSERT_TRUE(emu::standin::container_id(h.get(), id.data()));
            containers.push_back(id);
        }
        EXPECT_EQ(containers.front(), containers.back()) << "the interfaces of one device share its container";
        EXPECT_TRUE(a.model().refusals().empty());
    }
}

// What the listing says of the device, and what the string calls give of an
// open one, cut to the caller's buffer.
TEST_F(Standin, EntriesCarryTheDevicesIdsAndStrings) {
    emu::EmulatedAdapter a(emu::AdapterOptions{.port = 3, .serial = "SERIAL-3", .bcd_device = 0x0123});
    hid_device_info* devs = hid_enumerate(0, 0);
    ASSERT_NE(devs, nullptr);
    EXPECT_EQ(devs->next, nullptr);
    EXPECT_EQ(devs->vendor_id, 0x1FC9);
    EXPECT_EQ(devs->product_id, 0x0083);
    EXPECT_EQ(devs->release_number, 0x0123);
    EXPECT_EQ(devs->bus_type, HID_API_BUS_USB);
    EXPECT_EQ(std::wstring(devs->serial_number), L"SERIAL-3");
    EXPECT_EQ(std::wstring(devs->manufacturer_string), L"Ramsel");
    EXPECT_EQ(std::wstring(devs->product_string), L"Ramsel-Q");
    hid_free_enumeration(devs);

    EXPECT_EQ(hid_enumerate(0x1FC9, 0x0084), nullptr);
    EXPECT_EQ(narrow(hid_error(nullptr)), "No HID devices with requested VID/PID found in the system.");

    rawhid::Handle h(hid_open(0x1FC9, 0x0083, L"SERIAL-3"));
    ASSERT_TRUE(h);
    wchar_t text[6];
    ASSERT_EQ(hid_get_serial_number_string(h.get(), text, 6), 0);
    EXPECT_EQ(std::wstring(text), L"SERIA");
    ASSERT_EQ(hid_get_product_string(h.get(), text, 6), 0);
    EXPECT_EQ(std::wstring(text), L"Ramse");
    ASSERT_EQ(hid_get_indexed_string(h.get(), 1, text, 6), 0);
    EXPECT_EQ(std::wstring(text), L"Ramse");
    EXPECT_EQ(hid_get_indexed_string(h.get(), 7, text, 6), -1);
    EXPECT_EQ(hid_get_manufacturer_string(h.get(), text, 0), -1);
    EXPECT_EQ(narrow(hid_error(h.get())), "Zero buffer/length");

    EXPECT_EQ(hid_open(0x1FC9, 0x0083, L"ANOTHER"), nullptr);
    EXPECT_EQ(narrow(hid_error(nullptr)), "Device with requested VID/PID/(SerialNumber) not found");
    EXPECT_EQ(std::string(hid_version_str()), "0.13.1");
    EXPECT_EQ(hid_version()->minor, 13);
}

// --- errors --------------------------------------------------------------------

// A failed call leaves errno and hidapi's text (the Windows backend's words:
// the step, the system's code, its message); a path opens whatever its case,
// as Windows' paths do.
TEST_F(Standin, FailuresLeaveErrnoAndTheWindowsBackendsText) {
    emu::EmulatedAdapter a;
    const std::string path = a.hidraw_path();

    struct Refused {
        const char* name;
        int open_errno;
        const char* text;
    } refusals[] = {
        {"not permitted", EACCES, "open_device: (0x00000005) Access is denied."},
        {"busy", EBUSY,
         "open_device: (0x00000020) The process cannot access the file because it is being used by another process."},
        {"failing", EIO, "open_device: (0x0000001F) A device attached to the system is not functioning."},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.name);
        a.model().set_faults({.open_fail = 1, .open_errno = r.open_errno});
        errno = 0;
        EXPECT_EQ(hid_open_path(path.c_str()), nullptr);
        EXPECT_EQ(errno, r.open_errno);
        EXPECT_EQ(narrow(hid_error(nullptr)), r.text);
    }

    std::string other = path;
    other.replace(other.find("#7&") + 3, 8, "00000000");
    errno = 0;
    EXPECT_EQ(hid_open_path(other.c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(narrow(hid_error(nullptr)), "open_device: (0x00000002) The system cannot find the file specified.");
    EXPECT_EQ(hid_init(), 0);
    EXPECT_EQ(narrow(hid_error(nullptr)), "Success");

    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    rawhid::Handle h(hid_open_path(upper.c_str()));
    ASSERT_TRUE(h);
    EXPECT_EQ(narrow(hid_error(h.get())), "Success");

    // A report the adapter refuses: a stalled transfer.
    const unsigned char unknown[5] = {0, 0x7F, 0, 0, 0};
    errno = 0;
    EXPECT_EQ(hid_send_feature_report(h.get(), unknown, sizeof unknown), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(narrow(hid_error(h.get())),
              "HidD_SetFeature: (0x0000001F) A device attached to the system is not functioning.");
    EXPECT_EQ(a.model().refusals().size(), 1u);
    std::this_thread::sleep_for(wire::kCommandSettle);
    EXPECT_TRUE(answers(h.get()));
    EXPECT_EQ(narrow(hid_error(h.get())), "Success") << "a call that works clears the text";
}


// --- what Windows does with the lengths a collection declares ----------------

std::vector<emu::TranscriptEntry> of_kind(const emu::EmulatedAdapter& a, Kind kind) {
    std::vector<emu::TranscriptEntry> out;
    for (const auto& e : a.model().transcript())
        if (e.kind == kind) out.push_back(e);
    return out;
}

// A feature set is padded (or cut) to the feature report and counts the
// caller's length; a get with a shorter buffer never reaches the adapter; an
// output report is padded to the output report and counts that.
TEST_F(Standin, ReportsAreSizedByTheCollectionsLengthsAsWindowsSizesThem) {
    emu::EmulatedAdapter a(emu::AdapterOptions{.port = 3, .plugged = false});
    a.model().set_reports({.feature = 64, .output = 128, .input = 64});
    a.plug();
    rawhid::Handle h(hid_open_path(a.hidraw_path().c_str()));
    ASSERT_TRUE(h);
    ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
    ASSERT_EQ(of_kind(a, Kind::FeatureSet).back().bytes.size(), 65u) << "padded to the feature report";
    std::vector<unsigned char> reply;
    errno = 0;
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(narrow(hid_error(h.get())),
              "Get Input/Feature Report DeviceIoControl: (0x00000057) The parameter is incorrect.");
    EXPECT_TRUE(of_kind(a, Kind::FeatureGet).empty()) << "the short get reached the adapter";
    EXPECT_EQ(rawhid::get(h.get(), reply, 65), 21) << "a longer buffer carries the 20-byte reply";

    std::this_thread::sleep_for(wire::kCommandSettle);
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 0, 64)), 21);
    std::this_thread::sleep_for(wire::kCommandSettle);
    const uint8_t block[64] = {0x42};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 129) << "the padded count";
    EXPECT_EQ(of_kind(a, Kind::Write).back().bytes.size(), 129u);
    EXPECT_EQ(a.model().eeprom(0, 1), std::vector<uint8_t>{0x42});
    EXPECT_TRUE(a.model().refusals().empty()) << a.model().transcript_text();

    // Too short for a command: it is cut, and the adapter refuses what is left.
    a.unplug();
    a.model().set_reports({.feature = 8});
    a.plug();
    rawhid::Handle cut(hid_open_path(a.hidraw_path().c_str()));
    ASSERT_TRUE(cut);
    EXPECT_EQ(rawhid::send(cut.get(), rawhid::get_config()), -1);
    ASSERT_EQ(a.model().refusals().size(), 1u);
    EXPECT_EQ(a.model().refusals().back().report.size(), 9u);
}

// One lower-case path per top-level collection, each with its own lengths:
// an input-only collection listed before the adapter's takes no command.
TEST_F(Standin, EachCollectionHasAPathAndTheLengthsOfItsOwn) {
    emu::EmulatedAdapter a(emu::AdapterOptions{.port = 4, .plugged = false});
    a.model().set_reports({.collections = 2});
    a.plug();
    const std::vector<Listed> l = listing();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0].path.find("&col01#"), std::string::npos) << l[0].path;
    EXPECT_NE(l[1].path.find("&col02#"), std::string::npos) << l[1].path;
    for (const Listed& e : l) EXPECT_TRUE(std::regex_match(e.path, kWindowsPath)) << e.path;
    EXPECT_EQ(l[1].path, a.hidraw_path()) << "the adapter's own collection";
    EXPECT_NE(l[0].usage, l[1].usage);

    rawhid::Handle input_only(hid_open_path(l[0].path.c_str()));
    ASSERT_TRUE(input_only);
    errno = 0;
    EXPECT_EQ(rawhid::send(input_only.get(), rawhid::get_config()), -1);
    EXPECT_EQ(errno, EINVAL);
    uint8_t desc[256];
    const int n = hid_get_report_descriptor(input_only.get(), desc, sizeof desc);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::vector<uint8_t>(desc, desc + n),
              emu::report_descriptor({{0xFF00, emu::kLeadingUsage, 0, 0, 64}}));

    rawhid::Handle own(hid_open_path(l[1].path.c_str()));
    ASSERT_TRUE(own);
    EXPECT_TRUE(answers(own.get()));
    EXPECT_TRUE(a.model().refusals().empty());
}

// hid_write waits as long as the build's hidapi.dll: a block the adapter
// takes 1.5 s to accept passes where it waits longer, and fails where it
// gives up first; the write given up still lands unless it was cancelled.
TEST_F(Standin, AWriteWaitsAsLongAsTheBuildsHidapiDll) {
    emu::EmulatedAdapter a(emu::AdapterOptions{.port = 5});
    rawhid::Handle h(hid_open_path(a.hidraw_path().c_str()));
    ASSERT_TRUE(h);
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 0, 64)), 21);
    std::this_thread::sleep_for(wire::kCommandSettle);
    a.model().set_faults({.slow_writes = 1, .slow_write_time = 1500ms});
    const uint8_t block[64] = {0x17};
    const bool waits_long_enough = emu::standin::write_wait() >= 1500ms;
    const auto start = std::chrono::steady_clock::now();
    const int n = rawhid::write_block(h.get(), block, 64);
    const auto took = std::chrono::steady_clock::now() - start;
    if (waits_long_enough) {
        EXPECT_EQ(n, 65);
        EXPECT_GE(took, 1500ms);
    } else {
        EXPECT_EQ(n, -1);
        EXPECT_LT(took, 1500ms);
        EXPECT_EQ(narrow(hid_error(h.get())).rfind("hid_write/WaitForSingleObject: (0x00000102)", 0), 0u);
    }
    const bool landed = waits_long_enough || !emu::standin::write_cancelled_after_wait();
    EXPECT_EQ(a.model().eeprom(0, 1), std::vector<uint8_t>{static_cast<uint8_t>(landed ? 0x17 : 0xFF)});
}

}  // namespace
