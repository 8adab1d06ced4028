// The update job when something goes wrong on the way: an image that does
// not verify, a record write that fails, a stop request at each point where
// the job looks for one, an adapter that never comes back from its reboot.
// Each ends as a failed update with the step and the reason on its hint,
// Search given back, the progress where the failure left it, and the user's
// data on the adapter untouched; where the adapter is still there, a new
// Search and Update FW then complete the update.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_reporter.h"
#include "common/when_seen.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;
using jobs::Step;

// Output reports of the two images: the updater's 4 sectors, the
// application's 22 small and 3 large ones.
constexpr size_t kUpdaterReports = 4 * cmd::kBlocksPerSmallSector;
constexpr size_t kSmallSectorReports = cmd::kSmallSectorCount * cmd::kBlocksPerSmallSector;
constexpr size_t kAppReports = kSmallSectorReports + 3 * cmd::kBlocksPerLargeSector;
static_assert(kUpdaterReports == 256 && kAppReports == 2944);
// Before its first image the job marks the record unfinished: one command
// and one output report. Each record write is read back: one command and
// one reply.
constexpr size_t kMarkReports = 1;
constexpr size_t kMarkCommands = 1;
constexpr size_t kReadBackCommands = 1;
constexpr size_t kReadBackGets = 1;

// Where a strike lands, on the worker's own thread: inside the count-th
// exchange of a kind (common/when_seen.h), or as the update job makes its first
// report (before it has looked at anything).
enum class At { FeatureSend, FeatureGet, Write, JobStart };

struct FaultCase {
    std::string name;
    uint16_t boot_ver;
    bool application = true;  // false: the bootloader side only (4 steps)
    std::function<void(emu::EmulatedAdapter&)> before_update = nullptr;
    // What strikes, and where.
    At at = At::Write;
    size_t after = 0;
    std::function<void(emu::EmulatedAdapter&)> strike = nullptr;
    std::vector<int> steps_done;  // every number of steps done, as reported
    std::vector<std::string> ops;
    Hint hint = Hint::Of(Hint::Kind::Failed);  // on the failed update
    // The adapter stopped answering: the hint names the step and what the
    // link said, in the HID library's words (any).
    bool hint_names_reason = false;
    bool recovers = true;  // a new Search and Update FW complete the update
    std::function<void(emu::EmulatedAdapter&)> check = nullptr;
};

// The hint of an update that failed at step; unanswered: the adapter
// stopped answering there.
Hint FailedAt(Step step, bool unanswered = false) {
    Hint h = Hint::Of(Hint::Kind::Failed);
    h.step = step;
    h.unanswered = unanswered;
    return h;
}
// A record write the adapter did not take.
const Hint kRecordUnanswered = FailedAt(Step::Record, true);

void StopRequest(emu::EmulatedAdapter&) { thread_stop = true; }

void FlipFlashByte(emu::EmulatedAdapter& a, unsigned offset) {
    a.model().set_flash_plain(offset, {static_cast<uint8_t>(a.model().flash_plain()[offset] ^ 0x40)});
}

void FailNextWrite(emu::EmulatedAdapter& a) {
    emu::Faults f = a.model().faults();
    f.write_fail = 1;
    a.model().set_faults(f);
}

size_t Commands(const std::vector<emu::TranscriptEntry>& wire, uint8_t code) {
    size_t n = 0;
    for (const auto& e : wire) n += e.kind == Kind::FeatureSet && e.bytes.size() > 1 && e.bytes[1] == code;
    return n;
}

void RunFault(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
    auto adapter = PlugAdapter(c.boot_ver, before);
    emu::AdapterModel& model = adapter->model();

    RecordingReporter r;
    recording::Search(r);
    ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
    r.Forget();
    model.clear_transcript();
    if (!c.application) app_need_update = false;
    if (c.before_update) c.before_update(*adapter);

    std::optional<WhenSeen> strike;
    std::atomic<bool> struck_at_start{false};
    if (c.strike) {
        const auto action = [&c, a = adapter.get()] { c.strike(*a); };
        if (c.at == At::JobStart) {
            r.on_call = [&, action](const recording::Call&) {
                if (!struck_at_start.exchange(true)) action();
            };
        } else {
            strike.emplace(model,
                           c.at == At::FeatureSend  ? Kind::FeatureSet
                           : c.at == At::FeatureGet ? Kind::FeatureGet
                                                    : Kind::Write,
                           c.after, action);
        }
    }
    EXPECT_EQ(recording::Update(r), -1);
    if (c.strike) {
        EXPECT_TRUE((strike && strike->fired()) || struck_at_start) << "the strike never came";
        r.on_call = nullptr;
        strike.reset();
    }

    EXPECT_TRUE(r.Failed()) << r.StatusText();
    const Hint hint = r.LastHint();
    if (c.hint_names_reason) {
        EXPECT_EQ(hint.kind, c.hint.kind);
        EXPECT_EQ(hint.step, c.hint.step);
        EXPECT_TRUE(hint.unanswered);
        EXPECT_FALSE(hint.reason.empty()) << "the link's reason is missing";
    } else {
        EXPECT_EQ(hint, c.hint);
    }
    EXPECT_TRUE(r.SearchOffered());
    EXPECT_FALSE(r.UpdateOffered());
    const int steps = c.boot_ver < 0x0205 ? (c.application ? 6 : 4) : 2;
    EXPECT_EQ(r.Planned(), std::vector<int>{steps});
    EXPECT_EQ(r.StepsDone(), c.steps_done);
    const auto wire = model.transcript();
    EXPECT_EQ(Operations(wire), c.ops);
    ExpectUserDataKept(model, before);
    if (c.check) c.check(*adapter);
    if (!c.recovers) return;

    // Search again and update: the adapter ends up as after an update that
    // went through at once.
    model.set_faults({});
    model.clear_refusals();
    RecordingReporter again;
    recording::Search(again);
    ASSERT_TRUE(again.UpdateOffered()) << again.StatusText();
    const bool renew_bootloader = bootloader_need_update_by_bundle_fw;
    EXPECT_EQ(recording::Update(again), 0);
    EXPECT_TRUE(again.Done()) << again.StatusText();
    Eeprom after = before;
    after.put(eeprom::kSysCfgAddr, UpdatedSysCfg(rec, renew_bootloader || c.boot_ver < 0x0205, true));
    EXPECT_EQ(model.eeprom(), after.bytes);
    EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);
    // A transfer that failed or was stopped leaves the adapter's data phase
    // open; the next command cuts it short, which the adapter takes.
    for (const auto& refusal : model.refusals())
        if (refusal.exchange_failed) ADD_FAILURE() << "adapter refused a report: " << refusal.reason;
}

TEST(UpdateFaults, AFailedStepEndsTheUpdateAndLosesNothing) {
    const FaultCase cases[] = {
        // A flash byte goes bad between programming and the checksum request.
        {.name = "application image does not verify",
         .boot_ver = 0x0205,
         .after = kMarkReports + kAppReports,
         .strike = [](emu::EmulatedAdapter& a) { FlipFlashByte(a, 0x20000); },
         .steps_done = {0, 1},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "application image"}),
         .hint = FailedAt(Step::Application)},
        {.name = "updater image does not verify",
         .boot_ver = 0x0204,
         .after = kMarkReports + kUpdaterReports,
         .strike = [](emu::EmulatedAdapter& a) { FlipFlashByte(a, 0x1234); },
         .steps_done = {0, 1},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image"}),
         .hint = FailedAt(Step::Updater),
         .check = [](emu::EmulatedAdapter& a) {
             EXPECT_EQ(a.model().reboots(), 0);
             EXPECT_EQ(a.model().config().bootVer, 0x0204);
         }},
        // The record that asks for the updater is not taken: no reboot, and
        // the adapter keeps its bootloader and the record marked unfinished.
        {.name = "record before the reboot fails",
         .boot_ver = 0x0204,
         .after = kMarkReports + kUpdaterReports,
         .strike = FailNextWrite,
         .steps_done = {0, 1, 2},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image", "record"}),
         .hint = kRecordUnanswered,
         .hint_names_reason = true,
         .check = [](emu::EmulatedAdapter& a) {
             EXPECT_EQ(a.model().reboots(), 0);
             EXPECT_EQ(a.model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize),
                       MarkedSysCfg(UserSysCfg(kOlderRelease)));
         }},
        {.name = "record after the application fails",
         .boot_ver = 0x0205,
         .after = kMarkReports + kAppReports,
         .strike = FailNextWrite,
         .steps_done = {0, 1},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "application image", "record"}),
         .hint = kRecordUnanswered,
         .hint_names_reason = true,
         .check = [](emu::EmulatedAdapter& a) {
             EXPECT_EQ(a.model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize),
                       MarkedSysCfg(UserSysCfg(kOlderRelease)));
         }},
        // Stop asked for inside the first large sector: at most the rest of
        // that sector goes out, nothing of the next, and no checksum request.
        {.name = "stop during the application image",
         .boot_ver = 0x0205,
         .after = kMarkReports + kSmallSectorReports + 10,
         .strike = StopRequest,
         .steps_done = {0, 1},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "application image"}),
         .check = [](emu::EmulatedAdapter& a) {
             const size_t sent = a.model().transcript_count(Kind::Write);
             EXPECT_GE(sent, kMarkReports + kSmallSectorReports + 10);
             EXPECT_LE(sent, kMarkReports + kSmallSectorReports + cmd::kBlocksPerLargeSector);
             EXPECT_EQ(Commands(a.model().transcript(), cmd::kCodeGetChecksum), 0u);
         }},
    };
    for (const FaultCase& c : cases) RunFault(c);
}

size_t Opens(const emu::AdapterModel& model) {
    size_t n = 0;
    for (const auto& e : model.transcript()) n += e.kind == Kind::Open;
    return n;
}

// A stop request (the window being closed) at each point where the job looks
// for one: the job goes no further than that point, and nothing after it
// reaches the adapter.
TEST(UpdateFaults, AStopRequestEndsTheUpdateWhereItIsSeen) {
    // Exchanges of the bootloader side, counted from Update FW: feature sends
    // for the configuration request that makes sure the adapter is still
    // there, the backup's reads, the mark and its read-back, the updater
    // image, its checksum, the record and its read-back, and the reboot;
    // output reports for the mark, the updater image, the record before the
    // reboot and the record after it.
    constexpr size_t kRebootCommand = 1 + kBackupSends + kMarkCommands + kReadBackCommands + 3 + kReadBackCommands + 1;
    constexpr size_t kRecordAfterReboot = kMarkReports + kUpdaterReports + 2;
    const FaultCase cases[] = {
        // The updater image verified, its checksum being the update's first
        // reply after the configuration and the backup's: no record asks for
        // it, no reboot.
        {.name = "stop after the updater image",
         .boot_ver = 0x0204,
         .at = At::FeatureGet,
         .after = 1 + kBackupGets + kReadBackGets + 1,
         .strike = StopRequest,
         .steps_done = {0, 1},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image"}),
         .check = [](emu::EmulatedAdapter& a) {
             EXPECT_EQ(a.model().reboots(), 0);
             EXPECT_EQ(a.model().eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize),
                       MarkedSysCfg(UserSysCfg(kOlderRelease)));
         }},
        // The tool waits for the adapter to come back: it must give up
        // without opening it again or writing to it. The adapter keeps the
        // record that asked for the updater (flags 3) over a renewed
        // bootloader; the next update, application only, clears the request
        // and records the bootloader's checksum.
        {.name = "stop as the reboot wait begins",
         .boot_ver = 0x0204,
         .at = At::FeatureSend,
         .after = kRebootCommand,
         .strike = StopRequest,
         .steps_done = {0, 1, 2, 3},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image", "record flags=3 fw_state=2", "record read",
                                    "reboot"}),
         .check = [](emu::EmulatedAdapter& a) {
             EXPECT_EQ(a.model().reboots(), 1);
             EXPECT_EQ(Opens(a.model()), 0u) << "the adapter was opened again after the stop";
         }},
        // The record after the reboot is the last step of a bootloader-only
        // update, and the stop still makes it a failed one. Its read-back
        // goes out all the same, so that the job knows what the record holds.
        {.name = "stop after the record that follows the reboot, bootloader only",
         .boot_ver = 0x0204,
         .application = false,
         .at = At::Write,
         .after = kRecordAfterReboot,
         .strike = StopRequest,
         .steps_done = {0, 1, 2, 3, 4},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image", "record flags=3 fw_state=2", "record read",
                                    "reboot", "record read", "lens read", "expert read", "record flags=0 fw_state=4", "record read"})},
        {.name = "stop after the record that follows the reboot, application next",
         .boot_ver = 0x0204,
         .at = At::Write,
         .after = kRecordAfterReboot,
         .strike = StopRequest,
         .steps_done = {0, 1, 2, 3, 4},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image", "record flags=3 fw_state=2", "record read",
                                    "reboot", "record read", "lens read", "expert read", "record flags=0 fw_state=2", "record read"})},
        // Closed as the update starts: the application step is never begun.
        {.name = "stop before the application step",
         .boot_ver = 0x0205,
         .at = At::JobStart,
         .strike = StopRequest,
         .steps_done = {0},
         .ops = {}},
    };
    for (const FaultCase& c : cases) RunFault(c);
}

TEST(UpdateFaults, AnAdapterThatNeverReturnsFromItsRebootFailsTheUpdate) {
    const FaultCase cases[] = {
        // Gone for good after the reboot: the tool waits 2 s, then tries to
        // reopen it 11 times (about 2 s each) before it gives up.
        {.name = "adapter never returns after the reboot",
         .boot_ver = 0x0204,
         .before_update =
             [](emu::EmulatedAdapter& a) {
                 emu::Faults f;
                 f.never_return_after_reboot = true;
                 a.model().set_faults(f);
             },
         .steps_done = {0, 1, 2},
         .ops = Concat(kBackupOps, {kMarkOp, "record read", "updater image", "record flags=3 fw_state=2", "record read",
                                    "reboot"}),
         .hint = Hint::Of(Hint::Kind::NotFoundAgain),
         .recovers = false,
         .check = [](emu::EmulatedAdapter&) {
             EXPECT_EQ(pHidDevice, nullptr);
             EXPECT_EQ(pDevices, nullptr);
         }},
    };
    for (const FaultCase& c : cases) RunFault(c);
}

}  // namespace
