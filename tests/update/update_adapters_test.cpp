// Update FW with another adapter on USB: plugged in after the search, listed
// before or after the searched one, absent or present while the searched one
// restarts, carrying the same serial or not; and an adapter swapped for
// another between Search and Update FW. Whatever the system lists, the other
// adapter must come through byte for byte: EEPROM, flash and bootloader, with
// nothing but reads on its wire. The searched adapter ends updated, or the
// update says it failed and why.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_reporter.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;

constexpr const char* kOtherSerial = "RQ2026000999";
// How long the searched adapter may take to leave for its restart: long
// enough for the whole update up to it.
constexpr auto kLimit = 90s;

// The Serial line an update left.
std::string WrittenSerial(const RecordingReporter& r) {
    const auto written = r.Written();
    return written ? written->second : "(none written)";
}

// Every operation on the other adapter's wire must be one of these.
bool OnlyReads(const std::vector<std::string>& ops) {
    const std::string read = " read";
    for (const auto& op : ops)
        if (op.size() < read.size() || op.compare(op.size() - read.size(), read.size(), read) != 0) return false;
    return true;
}

// What the other adapter holds, to compare afterwards.
struct Snapshot {
    Bytes eeprom, flash_received, flash_plain;
    uint16_t boot_ver;
    explicit Snapshot(const emu::AdapterModel& m)
        : eeprom(m.eeprom()), flash_received(m.flash_received()), flash_plain(m.flash_plain()),
          boot_ver(m.config().bootVer) {}
};

void ExpectUntouched(const emu::EmulatedAdapter& other, const Snapshot& before) {
    const emu::AdapterModel& m = other.model();
    EXPECT_EQ(m.eeprom(), before.eeprom) << "the other adapter's EEPROM changed";
    EXPECT_EQ(m.flash_received(), before.flash_received) << "flash was sent to the other adapter";
    EXPECT_EQ(m.flash_plain(), before.flash_plain) << "the other adapter's flash changed";
    EXPECT_EQ(m.config().bootVer, before.boot_ver);
    EXPECT_EQ(m.reboots(), 0);
    EXPECT_EQ(m.transcript_count(Kind::Write), 0u) << m.transcript_text().substr(0, 2000);
    EXPECT_TRUE(OnlyReads(Operations(m.transcript()))) << m.transcript_text().substr(0, 2000);
    for (const auto& r : m.refusals()) ADD_FAILURE() << "the other adapter refused a report: " << r.reason;
}

// An adapter on a chosen port (the lower port is listed first) holding a
// user's data, an older release and bootloader V2.4, so that it would take
// the very same update.
std::unique_ptr<emu::EmulatedAdapter> Plug(unsigned port, std::chrono::milliseconds absence, const Eeprom& e,
                                           bool placed = true,
                                           const std::string& usb_serial = emu::AdapterOptions{}.serial) {
    emu::AdapterOptions options;
    options.port = port;
    options.absence = absence;
    options.placed = placed;
    options.serial = usb_serial;
    auto adapter = std::make_unique<emu::EmulatedAdapter>(options);
    adapter->model().set_boot_ver(0x0204);
    adapter->model().set_eeprom(0, e.bytes);
    // Something in the flash that a write would change.
    adapter->model().set_flash_plain(0, Bytes(4096, 0x5A));
    adapter->model().clear_transcript();
    return adapter;
}

struct AdapterCase {
    std::string name;
    // Time the searched adapter stays away after its restart; none: it never
    // comes back.
    std::optional<std::chrono::milliseconds> absence;
    unsigned searched_port;
    unsigned other_port;
    std::string other_serial = kOtherSerial;
    // Both records as this tool leaves them: the searched adapter's damaged
    // (the search shows the defaults), the other's the defaults with this
    // tool's release, as an earlier repair left it. What the update writes
    // before the restart then reads the same on both.
    bool defaults_on_both = false;
    // false: the system can place neither adapter, so the port tells
    // nothing.
    bool placed = true;
    // The USB serial number string the system lists for the other adapter;
    // by default the searched one's.
    std::string other_usb_serial = emu::AdapterOptions{}.serial;
    // The other adapter holds the searched one's lens table and expert
    // settings too.
    bool same_settings = false;
    // With the same port as the searched one, the other is plugged in there
    // once the searched one has left the bus for its restart (it must never
    // come back).
};

sa_eeprom_sys_cfg_t SysCfgOf(const emu::AdapterModel& m) {
    return records::As<sa_eeprom_sys_cfg_t>(m.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize));
}

// The record this tool writes in place of a damaged one, as a finished
// update leaves it.
sa_eeprom_sys_cfg_t RepairedSysCfg() { return records::SysCfg({.fw_state = SA_EEPROM_SYS_CFG_APP_WRITTEN}); }

void RunWithAnotherAdapter(const AdapterCase& c) {
    SCOPED_TRACE(c.name);
    sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    if (c.defaults_on_both) rec.crc ^= 0x5555;  // damaged
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
    auto searched = Plug(c.searched_port, c.absence.value_or(1s), before, c.placed);
    if (!c.absence) searched->model().set_faults({.never_return_after_reboot = true});

    RecordingReporter r;
    recording::Search(r);
    ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();

    // Plugged in after the search: the tool has no say in when.
    sa_eeprom_sys_cfg_t other_rec = UserSysCfg(kOlderRelease - 2, c.other_serial);
    if (c.defaults_on_both) other_rec = RepairedSysCfg();
    const Eeprom other_eeprom =
        c.same_settings ? UserEeprom(other_rec, BytesOf(LensTable(3)), BytesOf(UserExpert()))
                        : UserEeprom(other_rec, BytesOf(LensTable(2)), BytesOf(Expert(0x04, 1, 3)));
    const bool same_port = c.other_port == c.searched_port;
    std::unique_ptr<emu::EmulatedAdapter> other;
    std::thread plug_later;
    if (same_port) {
        ASSERT_FALSE(c.absence) << "two adapters cannot be at one port";
        plug_later = std::thread([&] {
            if (!searched->wait_plugged(false, kLimit)) return;
            // The searched adapter, gone for good, gives the port up.
            searched->move_to_port(c.searched_port + 50);
            other = Plug(c.other_port, 300ms, other_eeprom, c.placed, c.other_usb_serial);
        });
    } else {
        other = Plug(c.other_port, 300ms, other_eeprom, c.placed, c.other_usb_serial);
    }
    const Snapshot other_before = same_port ? Snapshot([&] {
        emu::AdapterModel m;
        m.set_boot_ver(0x0204);
        m.set_eeprom(0, other_eeprom.bytes);
        m.set_flash_plain(0, Bytes(4096, 0x5A));
        return Snapshot(m);
    }())
                                            : Snapshot(other->model());
    searched->model().clear_transcript();

    r.Forget();
    recording::Update(r);
    if (plug_later.joinable()) plug_later.join();
    ASSERT_TRUE(other) << "the other adapter was never plugged in";
    ExpectUntouched(*other, other_before);
    // At another port it is not even a candidate, whatever it carries.
    if (c.placed && !same_port) {
        EXPECT_EQ(other->model().transcript_count(Kind::Open), 0u) << "the adapter at another port was opened";
    }
    emu::AdapterModel& model = searched->model();
    for (const auto& r : model.refusals()) ADD_FAILURE() << "the searched adapter refused a report: " << r.reason;
    ExpectUserDataKept(model, before);
    EXPECT_TRUE(r.SearchOffered());
    EXPECT_FALSE(r.UpdateOffered());

    if (c.absence) {
        EXPECT_TRUE(r.Done()) << r.StatusText();
        EXPECT_EQ(r.LastHint(), Hint::Of(Hint::Kind::Finished));
        if (c.defaults_on_both) {
            EXPECT_EQ(WrittenSerial(r), "000000000000");
            const sa_eeprom_sys_cfg_t written = SysCfgOf(model);
            EXPECT_EQ(written.release_ver, SA_TOOL_RELEASE_VER);
            EXPECT_EQ(written.app_ver, SA_TOOL_APP_VER);
            EXPECT_EQ(written.fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
            EXPECT_EQ(model.reboots(), 1);
            EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
            return;
        }
        EXPECT_EQ(WrittenSerial(r), kSerial);
        Eeprom after = before;
        after.put(eeprom::kSysCfgAddr, UpdatedSysCfg(rec, true, true));
        EXPECT_EQ(model.eeprom(), after.bytes);
        EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
    } else {
        EXPECT_TRUE(r.Failed()) << r.StatusText();
        EXPECT_EQ(r.LastHint(), Hint::Of(Hint::Kind::NotFoundAgain));
        // The searched adapter keeps what was written before its restart:
        // the request to install the updater.
        EXPECT_EQ(model.eeprom(eeprom::kSysCfgAddr + 32, 1), Bytes{3});
        EXPECT_EQ(pHidDevice, nullptr) << "a handle is held after the update gave up";
    }
}

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

// A case each, so that the long ones (eleven attempts to find an adapter
// that never comes back) run side by side.
const AdapterCase kAdapterCases[] = {
    {.name = "back after 1.5 s, the other listed first", .absence = 1500ms, .searched_port = 2, .other_port = 1},
    {.name = "back after 3 s, the other listed alone meanwhile", .absence = 3s, .searched_port = 2, .other_port = 1},
    {.name = "back after 3 s, the other listed second", .absence = 3s, .searched_port = 1, .other_port = 2},
    // The serial alone does not make it the searched adapter: its record
    // is not the one just written.
    {.name = "back after 3 s, the other carries the same serial",
     .absence = 3s,
     .searched_port = 2,
     .other_port = 1,
     .other_serial = kSerial},
    {.name = "never back", .absence = std::nullopt, .searched_port = 2, .other_port = 1},
    // Nothing in the records tells these two apart: only the port does.
    {.name = "both records the defaults, back after 3 s, the other listed first",
     .absence = 3s,
     .searched_port = 2,
     .other_port = 1,
     .defaults_on_both = true},
    {.name = "both records the defaults, never back",
     .absence = std::nullopt,
     .searched_port = 2,
     .other_port = 1,
     .defaults_on_both = true},
    // Neither the port nor the record tells these apart: the settings
    // read before the first write do.
    {.name = "both records the defaults, never back, the other plugged into the same port",
     .absence = std::nullopt,
     .searched_port = 2,
     .other_port = 2,
     .defaults_on_both = true},
    {.name = "both records the defaults, neither placed, never back",
     .absence = std::nullopt,
     .searched_port = 2,
     .other_port = 1,
     .defaults_on_both = true,
     .placed = false},
    {.name = "both records the defaults, neither placed, back after 3 s, the other listed first",
     .absence = 3s,
     .searched_port = 2,
     .other_port = 1,
     .defaults_on_both = true,
     .placed = false},
    // The same settings too: the USB serial number tells them apart.
    {.name = "records and settings alike, another USB serial, same port, never back",
     .absence = std::nullopt,
     .searched_port = 2,
     .other_port = 2,
     .defaults_on_both = true,
     .other_usb_serial = "RQ0000000777",
     .same_settings = true},
    {.name = "records and settings alike, another USB serial, neither placed, back after 3 s",
     .absence = 3s,
     .searched_port = 2,
     .other_port = 1,
     .defaults_on_both = true,
     .placed = false,
     .other_usb_serial = "RQ0000000777",
     .same_settings = true},
};

class OnlyTheSearchedAdapterIsWritten : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(OnlyTheSearchedAdapterIsWritten, WhateverElseIsListed) { RunWithAnotherAdapter(GetParam()); }

INSTANTIATE_TEST_SUITE_P(UpdateWithAnotherAdapter, OnlyTheSearchedAdapterIsWritten, ::testing::ValuesIn(kAdapterCases),
                         [](const ::testing::TestParamInfo<AdapterCase>& info) {
                             std::string name;
                             for (const char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// One adapter with the user's data on a port, searched, with Update FW
// offered.
struct Searched {
    Eeprom before = UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)), BytesOf(UserExpert()));
    std::unique_ptr<emu::EmulatedAdapter> adapter;
    RecordingReporter r;

    explicit Searched(unsigned port) : adapter(Plug(port, 300ms, before)) {}
    void Search() {
        r.Forget();
        recording::Search(r);
        ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
    }
    void Update() {
        r.Forget();
        recording::Update(r);
    }
};

// The searched adapter unplugged and another plugged in before Update FW:
// the new one is not even opened, and the update says what to do.
TEST(UpdateWithAnotherAdapter, AnAdapterSwappedAfterTheSearchIsNotWritten) {
    Searched w(1);
    ASSERT_NO_FATAL_FAILURE(w.Search());

    w.adapter->unplug();
    // The same record, serial and all, as if it were the same adapter.
    auto other = Plug(2, 300ms, w.before);
    ASSERT_EQ(other->hidraw_path(), w.adapter->hidraw_path()) << "the new adapter takes the old node's name";
    const Snapshot other_before(other->model());

    jobs::Updated updated;
    w.r.Forget();
    recording::Update(w.r, updated);
    EXPECT_TRUE(w.r.Failed()) << w.r.StatusText();
    EXPECT_EQ(updated.outcome, jobs::UpdateOutcome::NotFoundAgain);
    EXPECT_EQ(w.r.LastHint(), Hint::Of(Hint::Kind::NotFoundAgain));
    EXPECT_TRUE(w.r.SearchOffered());
    EXPECT_FALSE(w.r.UpdateOffered());
    ExpectUntouched(*other, other_before);
    EXPECT_EQ(other->model().transcript_count(Kind::Open), 0u);
    EXPECT_EQ(other->model().transcript_count(Kind::FeatureSet), 0u);
    EXPECT_EQ(w.adapter->model().eeprom(), w.before.bytes);
    EXPECT_EQ(w.adapter->model().transcript_count(Kind::Write), 0u);
}

// Moved to another socket while it restarts: it is not the adapter searched
// any more as far as the tool can tell, so nothing more is written and the
// hint says to plug it back; a new search there finishes the update.
TEST(UpdateWithAnotherAdapter, AnAdapterMovedToAnotherPortDuringItsRestartIsNotFoundAgain) {
    Searched w(2);
    ASSERT_NO_FATAL_FAILURE(w.Search());
    w.adapter->move_to_port(4);  // where it comes back after the restart
    w.Update();
    EXPECT_TRUE(w.r.Failed()) << w.r.StatusText();
    EXPECT_EQ(w.r.LastHint(), Hint::Of(Hint::Kind::NotFoundAgain));
    emu::AdapterModel& model = w.adapter->model();
    EXPECT_EQ(model.reboots(), 1);
    const std::vector<emu::TranscriptEntry> wire = model.transcript();
    const auto reboot = std::find_if(wire.begin(), wire.end(),
                                     [](const emu::TranscriptEntry& e) { return e.kind == Kind::Reboot; });
    ASSERT_NE(reboot, wire.end());
    EXPECT_EQ(std::count_if(reboot, wire.end(), [](const emu::TranscriptEntry& e) { return e.kind == Kind::Open; }),
              0)
        << "the adapter at the new port was opened";
    ExpectUserDataKept(model, w.before);

    // Searched again where it is now: the update finishes.
    ASSERT_NO_FATAL_FAILURE(w.Search());
    w.Update();
    EXPECT_TRUE(w.r.Done()) << w.r.StatusText();
    ExpectUserDataKept(model, w.before);
    EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
}

}  // namespace
