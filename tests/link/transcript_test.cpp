// What the adapter sees of the link's and the transport's retries, held
// against recorded transcripts: every report in and out (in order, with its
// bytes and result), every pause the tool makes (in order, with its length),
// and the log lines of the link's and the transport's failed tries. A change
// in how the tries are counted, paced or logged shows as a differing line.
//
// The recorded transcripts are in tests/data/transcripts/<case>.txt. After a
// change the adapter is meant to see, write them afresh with
//   RAMSELQ_REGENERATE_TRANSCRIPTS=1 ctest --test-dir build -L link -R Transcript
// and read the difference before committing it; without the variable a
// transcript that differs fails the case.
//
// The pauses pass through the pause hook: each is written into the
// adapter's transcript as it begins, so it takes its place between the
// reports. Pauses of up to 20 ms (the transport's) are made in full, since
// the adapter refuses a report that comes too soon after a command; the
// longer ones only wait for what the case makes happen in them (the
// adapter's return after a reboot), so the order stays the same however
// loaded the machine is.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/pause.h"
#include "adapter/transport.h"
#include "app/jobs/reporter.h"
#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "common/emulated_run.h"
#include "common/log_capture.h"
#include "emulator/emulated_adapter.h"
#include "emulator/scenario.h"

namespace {

using namespace std::chrono_literals;
using Kind = emu::TranscriptEntry::Kind;

// Backups, the support log and the test release's gate of this process.
const EmulatedRun emulated_run;

constexpr const char* kPauseNote = "pause ";
constexpr unsigned kLongestRealPauseMs = 20;

std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : " ", v);
        out += b;
    }
    return out;
}

// One line per report and pause:
//   > feature id 00 len 21 -> 21 | 00 05 00 ...      (a command sent)
//   < feature id 00 len 21 of 21 -> 21 | 00 04 ...   (a reply got: returned of asked)
//   > output  id 00 len 65 -> -1 errno 5 | 00 ...    (a block written, failed)
//   = reboot                                          (the adapter restarts)
//   pause 10 ms
std::string LineOf(const emu::TranscriptEntry& e) {
    std::string line;
    switch (e.kind) {
        case Kind::FeatureSet: line = "> feature"; break;
        case Kind::FeatureGet: line = "< feature"; break;
        case Kind::Write: line = "> output "; break;
        case Kind::Reboot: return "= reboot";
        case Kind::Note: return e.text + " ms";
        default: return {};
    }
    char head[96];
    std::snprintf(head, sizeof head, " id %02x len %zu", e.bytes.empty() ? 0u : unsigned{e.bytes[0]}, e.bytes.size());
    line += head;
    if (e.kind == Kind::FeatureGet) line += " of " + std::to_string(e.requested);
    line += " -> " + std::to_string(e.result);
    if (e.result < 0) line += " errno " + std::to_string(e.error);
    if (!e.bytes.empty()) line += " | " + HexOf(e.bytes);
    return line;
}

// The captions under which the link and the transport log their tries.
bool IsTryLine(const std::string& line) {
    static const char* const kCaptions[] = {"Reconnect -- ",          "sa_hid_safe_reconnect -- ",
                                            "Get Feature Report -- ", "Send Feature Report -- ",
                                            "Error Get Report -- ",   "Error Send Report -- ",
                                            "Error HID Write -- "};
    for (const char* c : kCaptions)
        if (line.find(c) != std::string::npos) return true;
    return false;
}

std::string TranscriptText(const emu::AdapterModel& model, const LogCapture& log) {
    std::string text;
    for (const emu::TranscriptEntry& e : model.transcript()) {
        // The emulator's own notes (plugs, what it did inside) are not the tool's.
        if (e.kind == Kind::Note && e.text.rfind(kPauseNote, 0) != 0) continue;
        const std::string line = LineOf(e);
        if (!line.empty()) text += line + "\n";
    }
    for (const std::string& line : log.full())
        if (IsTryLine(line)) text += "log " + line + "\n";
    return text;
}

std::string GoldenPath(const std::string& name) {
    return std::string(RAMSELQ_TRANSCRIPTS_DIR) + "/" + name + ".txt";
}

// The first line that differs, with its number, for the failure message.
std::string FirstDifference(const std::string& want, const std::string& got) {
    std::istringstream w(want), g(got);
    std::string wl, gl;
    for (int n = 1;; ++n) {
        const bool more_w = static_cast<bool>(std::getline(w, wl));
        const bool more_g = static_cast<bool>(std::getline(g, gl));
        if (!more_w && !more_g) return "none";
        if (!more_w) wl = "(end)";
        if (!more_g) gl = "(end)";
        if (wl != gl) return "line " + std::to_string(n) + ":\n  recorded: " + wl + "\n  now:      " + gl;
    }
}

// The emulator's stand-in HID library (Windows) words the HID library's
// errors as hidapi's Windows backend does; the transcripts are recorded on
// hidapi's hidraw backend. Everything else is the same on both.
bool OnStandIn() { return emu::EmulatedAdapter::umockdev_dir().empty(); }

// text with the HID library's words cut from each error line.
std::string WithoutHidTexts(const std::string& text) {
    constexpr const char* kHidText = "Error reported was: ";
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (const size_t at = line.find(kHidText); at != std::string::npos)
            line.erase(at + std::char_traits<char>::length(kHidText));
        out += line + "\n";
    }
    return out;
}

void ExpectRecorded(const std::string& name, std::string text) {
    ASSERT_FALSE(text.empty());
    const std::string path = GoldenPath(name);
    if (const char* regen = std::getenv("RAMSELQ_REGENERATE_TRANSCRIPTS"); regen && std::string(regen) == "1") {
        ASSERT_FALSE(OnStandIn()) << "the transcripts are recorded with hidapi's hidraw backend (umockdev)";
        std::ofstream out(path, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no recorded transcript " << path;
    std::ostringstream read;
    read << in.rdbuf();
    std::string recorded = read.str();
    if (OnStandIn()) {
        recorded = WithoutHidTexts(recorded);
        text = WithoutHidTexts(text);
    }
    EXPECT_TRUE(recorded == text) << name << " differs from " << path << ", first at "
                                  << FirstDifference(recorded, text);
}

// Notes each pause into the adapter's transcript, then lets the case act in
// it (plug the adapter in, set a fault, ask for a stop) before it passes.
class PauseRecorder {
public:
    using Action = std::function<void(unsigned ms)>;
    PauseRecorder(emu::AdapterModel& model, Action in_pause) {
        sa_set_pause_hook([&model, in_pause = std::move(in_pause)](unsigned ms) {
            model.note(Kind::Note, kPauseNote + std::to_string(ms));
            if (in_pause) in_pause(ms);
            if (ms <= kLongestRealPauseMs) sa_system_pause(ms);
        });
    }
    ~PauseRecorder() { sa_set_pause_hook(nullptr); }
    PauseRecorder(const PauseRecorder&) = delete;
    PauseRecorder& operator=(const PauseRecorder&) = delete;
};

// A job's face that says nothing and answers No.
class SilentReporter : public jobs::Reporter {
public:
    void IdentityShown(const jobs::Identity&) override {}
    void RecordWritten(uint32_t, const std::string&) override {}
    void StatusShown(jobs::Status) override {}
    void HintShown(const jobs::Hint&) override {}
    void OfferUpdate(bool) override {}
    void OfferSearch(bool) override {}
    void UpdateEnded(bool) override {}
    void StepsPlanned(int steps) override { planned = steps; }
    void StepsDone(int) override {}
    void StepBegins(jobs::Step) override {}
    void ImageProgress(uint32_t, uint32_t) override {}
    void Notify(const jobs::Notice&) override {}
    bool AskDowngrade() override { return false; }
    void JobFinished() override {}
    int planned = 0;
};

// The link's state as a fresh program has it: counters that only grow
// would otherwise carry one case's retries into the next one's log.
void ResetLink() {
    if (pHidDevice) hid_close(pHidDevice);
    pHidDevice = nullptr;
    hid_free_enumeration(pDevices);
    pDevices = nullptr;
    thread_stop = false;
    g_get_feature_report_max_retryTime = 0;
    g_send_feature_report_max_retryTime = 0;
    retryTimes_max = 0;
}

class Transcript : public ::testing::Test {
protected:
    void SetUp() override { ResetLink(); }
    void TearDown() override {
        ResetLink();
        if (adapter && !refusals_expected)
            for (const emu::Refusal& r : adapter->model().refusals())
                ADD_FAILURE() << "adapter refused a report: " << r.reason;
    }

    // The adapter of a scenario in emulator/scenarios, with no pace of its
    // own (the order of the reports is what is compared, not their times)
    // and back from a reboot only when the case plugs it in.
    void PlugScenario(const std::string& name, bool plugged = true) {
        emu::Scenario scenario;
        std::string error;
        ASSERT_TRUE(emu::load_scenario_file(std::string(RAMSELQ_SCENARIOS_DIR) + "/" + name + ".conf", scenario, error))
            << error;
        scenario.options.plugged = false;
        scenario.options.absence = std::chrono::hours(1);
        adapter = std::make_unique<emu::EmulatedAdapter>(scenario.options);
        ASSERT_TRUE(emu::apply_scenario(scenario, adapter->model(), true, error)) << error;
        adapter->model().set_latency(emu::Latency::Zero);
        if (plugged) adapter->plug();
        adapter->model().clear_transcript();
    }

    // In the wait after a reboot: the adapter has left; with back, it is
    // plugged in again before the first enumeration.
    void LetRebootHappen(bool back) {
        ASSERT_TRUE(adapter->wait_plugged(false, 10s)) << "the adapter did not leave at its reboot";
        if (back) PlugBack();
    }
    void PlugBack() {
        adapter->plug();
        ASSERT_TRUE(adapter->wait_plugged(true, 10s));
    }

    std::unique_ptr<emu::EmulatedAdapter> adapter;
    bool refusals_expected = false;
    SilentReporter reporter;
    jobs::Found found;
    jobs::Updated updated;
};

// --- the jobs -----------------------------------------------------------

TEST_F(Transcript, SearchOfAnAdapterThatNeedsAFullUpdate) {
    PlugScenario("needs-full-update");
    LogCapture log;
    {
        PauseRecorder pauses(adapter->model(), nullptr);
        ASSERT_EQ(jobs::Connect(reporter, found), 0);
    }
    ExpectRecorded("search", TranscriptText(adapter->model(), log));
}

TEST_F(Transcript, FullUpdateInSixSteps) {
    PlugScenario("needs-full-update");
    LogCapture log;
    {
        PauseRecorder pauses(adapter->model(), [this](unsigned ms) {
            if (ms == link_timing::kRebootWaitMs) LetRebootHappen(true);
        });
        ASSERT_EQ(jobs::Connect(reporter, found), 0);
        ASSERT_EQ(jobs::Update(reporter, updated), 0);
    }
    EXPECT_EQ(reporter.planned, 6);
    EXPECT_EQ(adapter->model().reboots(), 1);
    ExpectRecorded("full-update", TranscriptText(adapter->model(), log));
}

// The adapter stays away for three enumerations after its reboot, then
// comes back, and leaves and comes back once more while the tool gives it
// its settling time: the enumeration's tries, the transport's tries on the
// handle that went and the safe reconnect's second attempt all show.
TEST_F(Transcript, UpdateThroughARestartFromWhichTheAdapterComesBackLate) {
    PlugScenario("needs-full-update");
    LogCapture log;
    {
        bool rebooted = false, replugged = false;
        int pauses_after = 0;
        PauseRecorder pauses(adapter->model(), [&](unsigned ms) {
            if (ms == link_timing::kRebootWaitMs) {
                rebooted = true;
                LetRebootHappen(false);
            } else if (rebooted && ms == link_timing::kEnumeratePauseMs && ++pauses_after == 3) {
                PlugBack();
            } else if (rebooted && pauses_after == 3 && ms == link_timing::kSettleMs && !replugged) {
                replugged = true;
                adapter->replug();
                ASSERT_TRUE(adapter->wait_plugged(true, 10s));
            }
        });
        ASSERT_EQ(jobs::Connect(reporter, found), 0);
        ASSERT_EQ(jobs::Update(reporter, updated), 0);
    }
    EXPECT_EQ(adapter->model().reboots(), 1);
    ExpectRecorded("update-late-return", TranscriptText(adapter->model(), log));
}

// A case's transcript name as GoogleTest takes it.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

// --- the link's enumerations --------------------------------------------

struct ReconnectCase {
    const char* name;
    bool at_location;  // sa_hid_reconnect_at the adapter's place, else sa_hid_reconnect
    int plug_at;       // plugged in during this enumeration pause; 0: never
    int stop_at;       // a stop request during this pause; 0: none
    int result;
};

class Reconnect : public Transcript, public ::testing::WithParamInterface<ReconnectCase> {};

TEST_P(Reconnect, EnumeratesPausesAndLogsAsRecorded) {
    const ReconnectCase& c = GetParam();
    PlugScenario("up-to-date");
    // Its place, learnt while it is plugged in.
    const std::vector<sa_hid_listed_t> listed = sa_hid_list(SA_USB_VID, SA_USB_PID);
    ASSERT_EQ(listed.size(), 1u);
    adapter->unplug();
    ASSERT_TRUE(adapter->wait_plugged(false, 10s));
    adapter->model().clear_transcript();
    LogCapture log;
    int result;
    {
        int seen = 0;
        PauseRecorder pauses(adapter->model(), [&](unsigned) {
            ++seen;
            if (seen == c.plug_at) PlugBack();
            if (seen == c.stop_at) thread_stop = true;
        });
        result = c.at_location ? sa_hid_reconnect_at(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID,
                                                      listed.front().location, listed.front().path)
                               : sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pHidDevice != nullptr, c.result == 0);
    ExpectRecorded(c.name, TranscriptText(adapter->model(), log));
}

INSTANTIATE_TEST_SUITE_P(Transcript, Reconnect,
                         ::testing::Values(ReconnectCase{"reconnect-late", false, 3, 0, 0},
                                           ReconnectCase{"reconnect-absent", false, 0, 0, -1},
                                           ReconnectCase{"reconnect-stopped", false, 0, 2, -1},
                                           ReconnectCase{"reconnect-at-late", true, 4, 0, 0},
                                           ReconnectCase{"reconnect-at-absent", true, 0, 0, -1},
                                           ReconnectCase{"reconnect-at-stopped", true, 0, 5, -1}),
                         CaseName<ReconnectCase>);

// --- the transport's tries ----------------------------------------------

struct TransportCase {
    const char* name;
    emu::Faults faults;
    bool write;   // an EEPROM write of two blocks, else a configuration request
    int stop_at;  // a stop request during this pause; 0: none
    int result;   // of the command
    // The command layer asks for the reply after a failed send too, which
    // the adapter, having taken no command, refuses.
    bool gets_refused = false;
};

emu::Faults Fault(int emu::Faults::*which, int count) {
    emu::Faults f;
    f.*which = count;
    return f;
}

class TransportTries : public Transcript, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportTries, TriesPausesAndLogsAsRecorded) {
    const TransportCase& c = GetParam();
    refusals_expected = c.gets_refused;
    PlugScenario("up-to-date");
    hid_device* dev = hid_open_path(adapter->hidraw_path().c_str());
    ASSERT_NE(dev, nullptr);
    adapter->model().clear_transcript();
    adapter->model().set_faults(c.faults);
    LogCapture log;
    int result;
    {
        int seen = 0;
        PauseRecorder pauses(adapter->model(), [&](unsigned) {
            if (++seen == c.stop_at) thread_stop = true;
        });
        if (c.write) {
            std::vector<unsigned char> block(100);
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 3);
            result = sa_write_eeprom(dev, block.data(), 0x100, static_cast<unsigned>(block.size()));
        } else {
            HIDSA_SYS_CONFIG cfg{};
            result = sa_get_config(dev, &cfg);
        }
    }
    hid_close(dev);
    EXPECT_EQ(result < 0, c.result < 0);
    ExpectRecorded(c.name, TranscriptText(adapter->model(), log));
}

using F = emu::Faults;
INSTANTIATE_TEST_SUITE_P(
    Transcript, TransportTries,
    ::testing::Values(
        TransportCase{"get-failed-then-got", [] {
                          F f = Fault(&F::get_fail, 3);
                          f.get_wrong_length = 2;
                          return f;
                      }(), false, 0, 0},
        TransportCase{"get-never-got", Fault(&F::get_fail, 100), false, 0, -1},
        TransportCase{"get-stopped", Fault(&F::get_fail, 100), false, 4, -1},
        TransportCase{"send-short-then-sent", Fault(&F::send_short, 2), false, 0, 0},
        TransportCase{"send-always-short", Fault(&F::send_short, 50), false, 0, -1, true},
        TransportCase{"send-failed", Fault(&F::send_fail, 1), false, 0, -1, true},
        TransportCase{"write-short-then-written", Fault(&F::write_short, 2), true, 0, 0},
        TransportCase{"write-always-short", Fault(&F::write_short, 10), true, 0, -1},
        TransportCase{"write-failed", Fault(&F::write_fail, 1), true, 0, -1}),
    CaseName<TransportCase>);

}  // namespace
