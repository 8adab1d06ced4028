// The search as the user sees it: an emulated adapter on the bus, Search
// pressed, the worker's connect job run to its end. Each case gives the
// adapter and what the dialog must show afterwards: status, Model, Version
// and Serial lines, Update FW, the two update flags and the message boxes.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search_fixture.h"

namespace {

using namespace search_test;

constexpr uint32_t kTool = SA_TOOL_RELEASE_VER;
constexpr const char* kSerial = "RQ2026000123";

// The lines before anything is known, and once the adapter is identified.
constexpr const char* kModelBare = "Model    :";
constexpr const char* kVersionBare = "Version  :";
constexpr const char* kSerialBare = "Serail ID:";
constexpr const char* kModel = "Model    : Torva Ramsel-Q";
constexpr const char* kV119 = "Version  : V1.19";
constexpr const char* kVUnread = "Version  :  V0.1.0 ";
constexpr const char* kSerialRead = "Serail ID: RQ2026000123";
constexpr const char* kSerialDefault = "Serail ID: 000000000000";

constexpr const char* kNewest = "Firmware is newest, Click 'Update' to update again";
constexpr const char* kNewer = "Firmware is newest";
constexpr const char* kIncorrect = "Incorrect Adapter";
constexpr const char* kNoDevice = "Unable To Connect to Device";
constexpr const char* kSearching = "Searching Device....";
constexpr const char* kUnstable = "USB is unstable, please try other USB port";
constexpr const char* kOldTools = "Please use V2.0.0 Firmware Update Tools";
constexpr const char* kSeveral = "More than one adapter connected";

constexpr const char* kNoAdapterHint = "Connect the adapter by USB, then press Search.";
// The adapter stopped answering while it was read: the link's reason in the
// parentheses.
constexpr const char* kUnansweredHint =
    R"(The adapter stopped answering while it was read \(.+\): unplug it and plug it in again, then press Search\.)";
constexpr const char* kSeveralHint = "Unplug all adapters but the one to update, then press Search.";
constexpr const char* kNoPermissionHint =
    "No permission to open the adapter: install the package (it adds a udev rule), then unplug and plug in the "
    "adapter.";

constexpr const char* kQuestion =
    "Firmware in Adapter is newer version, Are you really want to write to this old version?";
constexpr const char* kCorrupt = "System Informations was corrupted, need to update again";
constexpr const char* kVariant =
    "This Adapter is for Ramsel, not for Ramsel-Q,  Please confirm you are using correct FW Update Tools";

std::string Refusal(const char* name) {
    return std::string("This Adapter is for ") + name +
           ", not Ramsel,  Please confirm you are using correct FW Update Tools";
}

struct Scenario {
    std::string name;
    // The adapter.
    bool plugged = true;
    uint8_t hw_ver = 5u << 5;
    uint16_t boot_ver = 0x0205;
    std::optional<uint32_t> release = kTool;  // none: EEPROM erased (a corrupt record)
    std::string serial = kSerial;
    emu::Faults faults = {};
    int answer = wxID_NO;  // to the downgrade question
    // What the dialog shows afterwards.
    std::string status;
    std::string model = kModel;
    std::string version = kV119;
    std::string serial_line = kSerialRead;
    bool update = false;
    bool app = false;
    bool boot = false;
    std::vector<std::string> boxes = {};  // messages, in order
    std::string hint = "";
    // The hint names what the link said, whatever words the HID library
    // has for it: hint is then a pattern, (.+) where its words go.
    bool hint_names_reason = false;
};

// Refusals and notices come with the dialog as parent and an OK button; the
// question has no parent of its own and Yes, No and Cancel, No the default
// (Enter never writes an older release).
void CheckBox(const Box& box, const std::string& message) {
    EXPECT_EQ(box.message, message);
    EXPECT_TRUE(box.on_main_thread);
    if (message == kQuestion) {
        EXPECT_EQ(box.caption, "Confirm");
        EXPECT_EQ(box.style & (wxOK | wxYES_NO | wxCANCEL | wxNO_DEFAULT), wxYES_NO | wxCANCEL | wxNO_DEFAULT);
    } else {
        EXPECT_EQ(box.caption, "Firmware Update");
        EXPECT_EQ(box.style & (wxOK | wxYES_NO | wxCANCEL | wxICON_MASK), wxOK | wxICON_INFORMATION);
        EXPECT_TRUE(box.parent_is_dialog);
    }
}

// Puts the scenario's adapter on the bus: a fresh EEPROM holding its record
// (or nothing), its configuration and its faults.
void Configure(emu::EmulatedAdapter& adapter, const Scenario& sc) {
    emu::AdapterModel& model = adapter.model();
    model.fill_eeprom(0xFF);
    model.set_hw_ver(sc.hw_ver);
    model.set_boot_ver(sc.boot_ver);
    if (sc.release) model.set_eeprom(emu::kSysCfgAddr,
            records::BytesOf(records::SysCfg({.release = *sc.release, .serial = sc.serial})));
    model.set_faults(sc.faults);
    model.clear_transcript();
    model.clear_refusals();
    if (sc.plugged)
        adapter.plug();
    else
        adapter.unplug();
}

// While a search waits on a box, the start of the search is on screen:
// Update FW off, the hint and the gauge cleared, and for a notice (the
// search not yet done) the bare lines and "Searching Device....".
void CheckDialogAtBox(const Seen& at, const Box& box) {
    SCOPED_TRACE("while the box \"" + box.message + "\" is up");
    EXPECT_FALSE(at.update_enabled);
    EXPECT_EQ(at.hint, "");
    EXPECT_EQ(at.gauge, 0);
    if (box.message == kQuestion) return;
    EXPECT_EQ(at.status, kSearching);
    EXPECT_EQ(at.model, kModelBare);
    EXPECT_EQ(at.version, kVersionBare);
    EXPECT_EQ(at.serial, kSerialBare);
}

// Runs the searches one after the other in one dialog, against one adapter
// that each search reconfigures (as if the user had swapped adapters), and
// checks what the dialog shows after each.
void RunSearches(const std::vector<Scenario>& searches) {
    thread_stop = false;
    emu::AdapterOptions options;
    options.plugged = searches.front().plugged;
    emu::EmulatedAdapter adapter(options);
    DialogProbe dlg;
    dlg.Show();  // message boxes take the dialog as parent only when it is on screen
    BoxHook hook(&dlg, wxID_NO);
    std::vector<Seen> at_boxes;
    hook.on_box = [&](const Box&) { at_boxes.push_back(Observe(dlg)); };
    DebugCapture debug;

    for (size_t n = 0; n < searches.size(); ++n) {
        const Scenario& sc = searches[n];
        SCOPED_TRACE(sc.name);
        Configure(adapter, sc);
        hook.AnswerQuestionWith(sc.answer);
        hook.boxes.clear();
        at_boxes.clear();
        // Leftovers of an earlier run that the search must clear.
        dlg.m_btnUpdate->Enable();
        dlg.m_staticTextHint->SetLabelText(wxT("Finished"));
        dlg.m_gaugeProgress->SetValue(6);
        app_need_update = true;
        bootloader_need_update_by_bundle_fw = true;

        ASSERT_TRUE(SearchAndWait(dlg, debug));
        const Seen seen = Observe(dlg);

        EXPECT_EQ(seen.status, sc.status);
        EXPECT_EQ(seen.model, sc.model);
        EXPECT_EQ(seen.version, sc.version);
        EXPECT_EQ(seen.serial, sc.serial_line);
        EXPECT_EQ(seen.update_enabled, sc.update);
        EXPECT_TRUE(seen.search_enabled);
        if (sc.hint_names_reason)
            EXPECT_TRUE(std::regex_match(seen.hint, std::regex(sc.hint))) << seen.hint;
        else
            EXPECT_EQ(seen.hint, sc.hint);
        EXPECT_EQ(seen.gauge, 0);
        EXPECT_EQ(seen.app_flag, sc.app);
        EXPECT_EQ(seen.boot_flag, sc.boot);
        ASSERT_EQ(hook.boxes.size(), sc.boxes.size());
        for (size_t i = 0; i < sc.boxes.size(); ++i) {
            CheckBox(hook.boxes[i], sc.boxes[i]);
            CheckDialogAtBox(at_boxes[i], hook.boxes[i]);
        }
        EXPECT_EQ(Count(debug.lines, kExitedLine), static_cast<int>(n + 1));
        EXPECT_EQ(debug.lines.size(), n + 1);
        for (const auto& r : adapter.model().refusals()) ADD_FAILURE() << "adapter refused a report: " << r.reason;
        // A search only reads; even a corrupt record is left as it is.
        EXPECT_EQ(adapter.model().transcript_count(emu::TranscriptEntry::Kind::Write), 0u);
    }
}

void RunScenario(const Scenario& sc) { RunSearches({sc}); }

Scenario WrongModel(unsigned code, const char* name) {
    return {.name = "product code " + std::to_string(code),
            .hw_ver = static_cast<uint8_t>(code << 5),
            .status = kIncorrect,
            .model = kModelBare,
            .version = kVersionBare,
            .serial_line = kSerialBare,
            .boxes = {Refusal(name)}};
}

TEST(SearchScenarios, OnlyRamselQIsAccepted) {
    std::vector<Scenario> cases;
    for (unsigned code = 0; code <= 4; ++code) cases.push_back(WrongModel(code, "Unknown Model"));
    cases.push_back(WrongModel(6, "Okanta"));
    cases.push_back(WrongModel(7, "Bluvia"));
    // The variant bit alone tells Ramsel from Ramsel-Q; bits 4-1 play no part.
    for (uint8_t hw : {uint8_t{0xA1}, uint8_t{0xBF}})
        cases.push_back({.name = "variant bit, hwVer " + std::to_string(hw),
                         .hw_ver = hw,
                         .status = kIncorrect,
                         .model = kModelBare,
                         .version = kVersionBare,
                         .serial_line = kSerialBare,
                         .boxes = {kVariant}});
    cases.push_back({.name = "Ramsel-Q with bits 4-1 set",
                     .hw_ver = 0xBE,
                     .status = kNewest,
                     .update = true,
                     .app = true});
    for (const Scenario& sc : cases) RunScenario(sc);
}

TEST(SearchScenarios, BootloaderVersionDecidesRecordAndBootloaderFlag) {
    // The adapter's record carries a newer release: a bootloader that is
    // not asked for its record must not show it.
    const Scenario cases[] = {
        {.name = "bootVer 0: record not read, defaults give the tool's release",
         .boot_ver = 0,
         .release = kTool + 1,
         .status = kNewest,
         .version = kVUnread,
         .serial_line = kSerialDefault,
         .update = true,
         .app = true,
         .boot = true},
        {.name = "bootVer 1: record not read, old tools needed",
         .boot_ver = 1,
         .release = kTool + 1,
         .status = kOldTools,
         .version = kVUnread,
         .serial_line = kSerialDefault,
         .app = true,
         .boot = false},
        {.name = "bootVer 0x0204", .boot_ver = 0x0204, .status = kNewest, .update = true, .app = true, .boot = true},
        {.name = "bootVer 0x0205", .boot_ver = 0x0205, .status = kNewest, .update = true, .app = true, .boot = false},
        {.name = "bootVer 0x0206", .boot_ver = 0x0206, .status = kNewest, .update = true, .app = true, .boot = false},
        {.name = "serial of 16 characters without a terminator",
         .serial = "ABCDEFGHIJKLMNOP",
         .status = kNewest,
         .serial_line = "Serail ID: ABCDEFGHIJKLMNOP",
         .update = true,
         .app = true},
    };
    for (const Scenario& sc : cases) RunScenario(sc);
}

TEST(SearchScenarios, ReleaseComparisonAndDowngradeQuestion) {
    const Scenario cases[] = {
        {.name = "equal", .status = kNewest, .update = true, .app = true},
        {.name = "one below",
         .release = kTool - 1,
         .status = "  ",
         .version = "Version  : V1.18",
         .update = true,
         .app = true},
        {.name = "one above, Yes",
         .release = kTool + 1,
         .answer = wxID_YES,
         .status = kNewer,
         .version = "Version  : V1.20",
         .update = true,
         .app = true,
         .boot = false,
         .boxes = {kQuestion}},
        // A confirmed downgrade renews every bootloader but exactly V2.5.
        {.name = "one above, Yes, bootVer 0x0206",
         .boot_ver = 0x0206,
         .release = kTool + 1,
         .answer = wxID_YES,
         .status = kNewer,
         .version = "Version  : V1.20",
         .update = true,
         .app = true,
         .boot = true,
         .boxes = {kQuestion}},
        {.name = "one above, No, bootVer 0x0204",
         .boot_ver = 0x0204,
         .release = kTool + 1,
         .answer = wxID_NO,
         .status = kNewer,
         .version = "Version  : V1.20",
         .update = false,
         .app = true,
         .boot = true,
         .boxes = {kQuestion}},
        {.name = "one above, Cancel, bootVer 0x0206",
         .boot_ver = 0x0206,
         .release = kTool + 1,
         .answer = wxID_CANCEL,
         .status = kNewer,
         .version = "Version  : V1.20",
         .update = false,
         .app = true,
         .boot = false,
         .boxes = {kQuestion}},
    };
    for (const Scenario& sc : cases) RunScenario(sc);
}

TEST(SearchScenarios, FailuresAndTheLinkTest) {
    const Scenario cases[] = {
        {.name = "no adapter",
         .plugged = false,
         .status = kNoDevice,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = kNoAdapterHint},
        // Listed, but the open fails: the hint says why, in words the user
        // can act on (the texts hidapi keeps none for follow below).
        {.name = "listed but its node is not ours",
         .faults = {.open_fail = 1000, .open_errno = EACCES},
         .status = kNoDevice,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = kNoPermissionHint},
        {.name = "listed but not permitted",
         .faults = {.open_fail = 1000, .open_errno = EPERM},
         .status = kNoDevice,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = kNoPermissionHint},
        {.name = "configuration read fails",
         .faults = {.get_fail = 1000},
         .status = kSearching,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = kUnansweredHint,
         .hint_names_reason = true},
        // The adapter is pulled in the middle of the record read: after its
        // command, or before it. The command layer has reported it; the
        // search stops there, with nothing shown and no update offered.
        {.name = "record read fails: adapter gone after the record's command",
         .faults = {.remove_after_reports = 3},
         .status = kSearching,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = kUnansweredHint,
         .hint_names_reason = true},
        {.name = "record read fails: adapter gone at the record's command",
         .faults = {.remove_after_reports = 2},
         .status = kSearching,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = kUnansweredHint,
         .hint_names_reason = true},
        {.name = "corrupt record: defaults stand in",
         .release = std::nullopt,
         .status = kNewest,
         .serial_line = kSerialDefault,
         .update = true,
         .app = true,
         .boxes = {kCorrupt}},
        // The first replies differ, so the link test's reference never matches.
        {.name = "unstable link wins over the old bootloader",
         .boot_ver = 1,
         .faults = {.unstable_config = 5},
         .status = kUnstable,
         .version = kVUnread,
         .serial_line = kSerialDefault,
         .app = true},
        {.name = "unstable link wins over a newer release",
         .boot_ver = 0x0204,
         .release = kTool + 1,
         .faults = {.unstable_config = 5},
         .status = kUnstable,
         .version = "Version  : V1.20",
         .app = true,
         .boot = true},
    };
    for (const Scenario& sc : cases) RunScenario(sc);
}

// Listed, but the open fails at hidapi's descriptor question (the emulated
// adapter refuses it, which works as root too): hidapi 0.13's hidraw backend
// keeps no text for that step, so the system's reason stands in.
TEST(SearchScenarios, AnOpenRefusedWithoutHidapisTextShowsTheSystemsReason) {
    const Scenario cases[] = {
        {.name = "listed but will not open",
         .faults = {.open_fail = 1000},
         .status = kNoDevice,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = "The adapter would not open (Input/output error): unplug it and plug it in again, then press Search."},
        {.name = "listed but busy",
         .faults = {.open_fail = 1000, .open_errno = EBUSY},
         .status = kNoDevice,
         .model = kModelBare,
         .version = kVersionBare,
         .serial_line = kSerialBare,
         .hint = "The adapter would not open (Device or resource busy): unplug it and plug it in again, then press "
                 "Search."},
    };
    for (const Scenario& sc : cases) RunScenario(sc);
}

// When the node itself will not open, hidapi's text says why, and the hint
// passes it on as it is.
TEST(SearchScenarios, AnAdapterThatWillNotOpenShowsHidapisReason) {
    thread_stop = false;
    emu::EmulatedAdapter adapter;
    // Gone between the listing and the open, the way a node vanishes.
    const std::string node = emu::EmulatedAdapter::umockdev_dir() + adapter.hidraw_path();
    ASSERT_EQ(std::rename(node.c_str(), (node + ".away").c_str()), 0) << node;
    DialogProbe dlg;
    DebugCapture debug;
    ASSERT_TRUE(SearchAndWait(dlg, debug));
    const Seen seen = Observe(dlg);
    EXPECT_EQ(seen.status, kNoDevice);
    EXPECT_EQ(seen.hint, "The adapter would not open (Failed to open a device with path '" + adapter.hidraw_path() +
                             "': No such file or directory): unplug it and plug it in again, then press Search.");
    EXPECT_FALSE(seen.update_enabled);
    ASSERT_EQ(std::rename((node + ".away").c_str(), node.c_str()), 0);
}

// Two adapters on USB: the search opens neither of them and offers nothing,
// whichever the system lists first, even when their records cannot tell them
// apart; with one of them unplugged again, the search is the usual one.
TEST(SearchSeveralAdapters, NeitherIsOpenedAndNothingIsOffered) {
    struct Case {
        std::string name;
        std::optional<uint32_t> lower_release, higher_release;  // none: a corrupt record
        std::string lower_serial, higher_serial;
        // After the higher port's adapter is unplugged.
        std::string status_alone;
        std::string serial_alone;
        std::vector<std::string> boxes_alone;
    };
    const Case cases[] = {
        {"older release listed first", kTool - 1, kTool, "RQ2026000123", "RQ2026000456", "  ", kSerialRead, {}},
        {"older release listed second", kTool, kTool - 1, "RQ2026000123", "RQ2026000456", kNewest, kSerialRead, {}},
        {"the same serial on both", kTool, kTool, kSerial, kSerial, kNewest, kSerialRead, {}},
        // Both show 000000000000 once the defaults stand in.
        {"both records corrupt", std::nullopt, std::nullopt, "", "", kNewest, kSerialDefault, {kCorrupt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_stop = false;
        emu::AdapterOptions lower_options, higher_options;
        lower_options.port = 1;
        higher_options.port = 2;
        emu::EmulatedAdapter lower(lower_options), higher(higher_options);
        for (auto [adapter, release, serial] : {std::tuple{&lower, c.lower_release, c.lower_serial},
                                                std::tuple{&higher, c.higher_release, c.higher_serial}}) {
            adapter->model().fill_eeprom(0xFF);
            adapter->model().set_boot_ver(0x0205);
            if (release) adapter->model().set_eeprom(emu::kSysCfgAddr,
                    records::BytesOf(records::SysCfg({.release = *release, .serial = serial})));
            adapter->model().clear_transcript();
        }
        const std::vector<uint8_t> lower_eeprom = lower.model().eeprom(), higher_eeprom = higher.model().eeprom();
        DialogProbe dlg;
        dlg.Show();
        BoxHook hook(&dlg, wxID_NO);
        DebugCapture debug;
        dlg.m_staticTextHint->SetLabelText(wxT("Finished"));

        ASSERT_TRUE(SearchAndWait(dlg, debug));
        Seen seen = Observe(dlg);
        EXPECT_EQ(seen.status, kSeveral);
        EXPECT_EQ(seen.hint, kSeveralHint);
        EXPECT_FALSE(seen.update_enabled);
        EXPECT_TRUE(seen.search_enabled);
        EXPECT_EQ(seen.model, kModelBare);
        EXPECT_EQ(seen.version, kVersionBare);
        EXPECT_EQ(seen.serial, kSerialBare);
        EXPECT_FALSE(seen.app_flag);
        EXPECT_FALSE(seen.boot_flag);
        EXPECT_TRUE(hook.boxes.empty());
        for (const emu::EmulatedAdapter* a : {&lower, &higher}) {
            const emu::AdapterModel& model = a->model();
            EXPECT_EQ(model.transcript_count(emu::TranscriptEntry::Kind::Open), 0u) << "port " << a->port();
            EXPECT_EQ(model.transcript_count(emu::TranscriptEntry::Kind::FeatureSet), 0u) << "port " << a->port();
            EXPECT_EQ(model.transcript_count(emu::TranscriptEntry::Kind::Write), 0u) << "port " << a->port();
        }
        EXPECT_EQ(lower.model().eeprom(), lower_eeprom);
        EXPECT_EQ(higher.model().eeprom(), higher_eeprom);

        higher.unplug();
        ASSERT_TRUE(SearchAndWait(dlg, debug));
        seen = Observe(dlg);
        EXPECT_EQ(seen.status, c.status_alone);
        EXPECT_EQ(seen.serial, c.serial_alone);
        EXPECT_EQ(seen.hint, "");
        EXPECT_TRUE(seen.update_enabled);
        ASSERT_EQ(hook.boxes.size(), c.boxes_alone.size());
        for (size_t i = 0; i < c.boxes_alone.size(); ++i) EXPECT_EQ(hook.boxes[i].message, c.boxes_alone[i]);
        EXPECT_EQ(lower.model().transcript_count(emu::TranscriptEntry::Kind::Write), 0u);
    }
}

// Every search starts from what the tool knows by itself, whatever the one
// before it found or was told: the record's defaults, a question not yet
// answered, bare lines while it runs.
TEST(SearchAgain, ASecondSearchInTheSameWindowStartsAfresh) {
    const Scenario newer_asked = {.name = "first: newer release, No",
                                  .release = kTool + 1,
                                  .answer = wxID_NO,
                                  .status = kNewer,
                                  .version = "Version  : V1.20",
                                  .update = false,
                                  .app = true,
                                  .boxes = {kQuestion}};
    Scenario newer_yes = newer_asked;
    newer_yes.answer = wxID_YES;
    newer_yes.update = true;
    const Scenario ready = {.name = "first: same release", .status = kNewest, .update = true, .app = true};
    const std::vector<Scenario> cases[] = {
        // The record is not read for bootVer 0: only the reset to defaults
        // keeps the first adapter's newer release from being compared.
        {newer_asked,
         {.name = "then bootVer 0",
          .boot_ver = 0,
          .release = kTool + 1,
          .status = kNewest,
          .version = kVUnread,
          .serial_line = kSerialDefault,
          .update = true,
          .app = true,
          .boot = true}},
        // The question is asked again and its new answer counts.
        {newer_yes, [&] {
             Scenario no = newer_asked;
             no.name = "then the same adapter, No";
             return no;
         }()},
        {newer_asked, [&] {
             Scenario yes = newer_yes;
             yes.name = "then the same adapter, Yes";
             return yes;
         }()},
        // The first search's lines are on screen when the second starts.
        {ready,
         {.name = "then a corrupt record",
          .release = std::nullopt,
          .status = kNewest,
          .serial_line = kSerialDefault,
          .update = true,
          .app = true,
          .boxes = {kCorrupt}}},
    };
    for (const auto& searches : cases) RunSearches(searches);
}

}  // namespace

namespace {

// After an update the record is shown again; this line reads "Serial ID"
// where the search writes "Serail ID".
TEST(SearchLines, RefreshAfterUpdateShowsTheRecord) {
    struct Case {
        uint32_t release;
        const char* serial;  // up to 16 bytes, no terminator when 16
        const char* version_line;
        const char* serial_line;
    };
    const Case cases[] = {
        {SA_TOOL_RELEASE_VER, "000000000000", "Version  : V1.19", "Serial ID: 000000000000"},
        {0x30209, "RQ2026000123", "Version  : V2.09", "Serial ID: RQ2026000123"},
        {0xFF00FF, "ABCDEFGHIJKLMNOP", "Version  : V0.255", "Serial ID: ABCDEFGHIJKLMNOP"},
        {0x30113, "RQ\x01\x7f", "Version  : V1.19", "Serial ID: RQ??"},
    };
    DialogProbe dlg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial_line);
        sa_eeprom_sys_cfg_init(nullptr, c.release, SA_TOOL_APP_VER);
        std::memset(sa_eeprom_sys_cfg.serial, 0, sizeof sa_eeprom_sys_cfg.serial);
        std::memcpy(sa_eeprom_sys_cfg.serial, c.serial, std::strlen(c.serial));
        // A byte after the serial that must not show up.
        sa_eeprom_sys_cfg.app_chksum = 0x41414141;
        // As the update job reports them through the dialog.
        dlg.RecordWritten(sa_eeprom_sys_cfg.release_ver, sa_eeprom_serial_text(sa_eeprom_sys_cfg).utf8_string());
        EXPECT_EQ(dlg.m_staticTextVersion->GetLabel().utf8_string(), c.version_line);
        EXPECT_EQ(dlg.m_staticTextSerial->GetLabel().utf8_string(), c.serial_line);
    }
    sa_eeprom_sys_cfg_init(nullptr, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
}

}  // namespace

namespace {

// The worker runs the job the dialog chose when it started it. With nothing
// to write, the update job ends at once as a failed update, without a word to
// the adapter, and gives Search back.
TEST(WorkerJobs, TheWorkerRunsTheChosenJob) {
    struct Case {
        int job;
        const char* status;
        size_t config_reads;  // the search asks for the configuration
    };
    const Case cases[] = {
        {JOB_CONNECT, "Firmware is newest, Click 'Update' to update again", 1 + 1 + 21},
        {JOB_UPDATE, "Update Fail", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        thread_stop = false;
        emu::EmulatedAdapter adapter;
        adapter.model().set_eeprom(emu::kSysCfgAddr,
            records::BytesOf(records::SysCfg({.release = SA_TOOL_RELEASE_VER, .serial = "RQ2026000123"})));
        DialogProbe dlg;
        DebugCapture debug;
        dlg.m_btnSearch->Disable();  // as while an update runs
        sa_eeprom_sys_cfg_init(nullptr, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
        app_need_update = false;
        bootloader_need_update_by_bundle_fw = false;
        ASSERT_TRUE(dlg.StartWorker(c.job));
        ASSERT_TRUE(PumpUntil([&] { return !WorkerAttached(dlg) && Count(debug.lines, kExitedLine) == 1; }));
        EXPECT_EQ(dlg.m_staticTextStatus->GetLabel().utf8_string(), c.status);
        EXPECT_EQ(adapter.model().transcript_count(emu::TranscriptEntry::Kind::FeatureGet), c.config_reads);
        EXPECT_EQ(dlg.m_btnUpdate->IsEnabled(), c.job == JOB_CONNECT);
        if (c.job == JOB_UPDATE) {
            EXPECT_TRUE(dlg.m_btnSearch->IsEnabled());
        }
    }
}

}  // namespace
