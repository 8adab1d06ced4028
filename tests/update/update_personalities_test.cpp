// Update FW against adapters whose own firmware uses the freedom the tool
// must allow it: it clears the install request it has acted on, or rewrites
// fw_state, at the reboot; the system lists it twice (two top-level usages)
// or it has two HID interfaces; it stores a short block's 0xFF filler; it
// needs time to commit an EEPROM write and ignores a command meanwhile. Each
// must be found as one adapter, updated on both paths with every record
// repaired as its check asks, and found up to date afterwards. And a record
// the adapter did not store as written is written once more, or the update
// fails and says which record.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "common/recording_reporter.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;

struct Personality {
    std::string name;
    emu::Quirks quirks;
    emu::Listing listing = emu::Listing::Once;
};

// The lens table after the check: entries 25 and 28 had no focus data
// (their focus words are invalidated and their check bytes recomputed), so
// the table is written back; entry 25's focus words straddle byte 576.
struct Tables {
    sa_eeprom_lens_info_tbl_t before, after;
};
Tables LensTablesToRepair() {
    Tables t{LensTable(30), {}};
    for (int i : {25, 28}) records::SetFocusRange(t.before.lens[i], 120);
    t.after = t.before;
    for (int i : {25, 28}) records::InvalidateFocus(t.after.lens[i]);
    return t;
}

void RunUpdate(const Personality& p, uint16_t boot_ver) {
    const bool bootloader = boot_ver < SA_BUNDLE_BOOT_VER;
    SCOPED_TRACE(p.name + (bootloader ? ", 6 steps" : ", 2 steps"));
    const Tables lens = LensTablesToRepair();
    // An earlier expert layout: written back in today's.
    const sa_eeprom_expert_t old_expert = Expert(0x08, 3, -7, 0);
    const sa_eeprom_expert_t new_expert = Expert(0x08, 0, 0);
    const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
    const Eeprom before = UserEeprom(rec, BytesOf(lens.before), BytesOf(old_expert));

    emu::AdapterOptions options;
    options.absence = kAbsence;
    options.listing = p.listing;
    emu::EmulatedAdapter adapter(options);
    emu::AdapterModel& model = adapter.model();
    model.set_boot_ver(boot_ver);
    model.set_eeprom(0, before.bytes);
    model.set_quirks(p.quirks);

    RecordingReporter r;
    recording::Search(r);
    ASSERT_TRUE(r.UpdateOffered()) << "the search found no single adapter: " << r.StatusText();
    r.Forget();
    EXPECT_EQ(recording::Update(r), 0);
    EXPECT_TRUE(r.Done()) << r.StatusText();
    EXPECT_EQ(r.LastHint(), Hint::Of(Hint::Kind::Finished));
    for (const auto& r : model.refusals()) ADD_FAILURE() << "the adapter refused or ignored a report: " << r.reason;

    Eeprom after = before;
    after.put(eeprom::kLensInfoAddr, BytesOf(lens.after));
    after.put(eeprom::kExpertAddr, BytesOf(new_expert));
    after.put(eeprom::kSysCfgAddr, UpdatedSysCfg(rec, bootloader, true));
    // A short last block's filler may land outside every record.
    if (p.quirks.stores_filler) {
        const unsigned lens_end = eeprom::kLensInfoAddr + eeprom::kLensInfoSize;
        after.put(lens_end, Bytes(cmd::kBlockLen - eeprom::kLensInfoSize % cmd::kBlockLen, 0xFF));
        const unsigned expert_end = eeprom::kExpertAddr + eeprom::kExpertSize;
        after.put(expert_end, Bytes(cmd::kBlockLen - eeprom::kExpertSize, 0xFF));
    }
    EXPECT_EQ(model.eeprom(), after.bytes);
    EXPECT_EQ(model.config().bootVer, SA_BUNDLE_BOOT_VER);

    // Found again, as one adapter, and up to date.
    RecordingReporter again;
    recording::Search(again);
    EXPECT_EQ(again.LastStatus(), jobs::Status::SameRelease);
}

TEST(UpdatePersonalities, EveryAdapterTheToolMustAllowIsUpdatedOnBothPaths) {
    const Personality personalities[] = {
        {.name = "clears its install request at the reboot", .quirks = {.clears_install_request = true}},
        {.name = "rewrites fw_state at the reboot", .quirks = {.rewrites_fw_state = 1}},
        {.name = "clears the request and rewrites fw_state",
         .quirks = {.clears_install_request = true, .rewrites_fw_state = 0}},
        {.name = "listed twice with one path", .quirks = {}, .listing = emu::Listing::TwoUsages},
        {.name = "stores a short block's filler", .quirks = {.stores_filler = true}},
        {.name = "needs 20 ms to commit an EEPROM write", .quirks = {.commit_time = 20ms}},
    };
    for (const Personality& p : personalities)
        for (uint16_t boot_ver : {uint16_t{0x0204}, uint16_t{0x0205}}) RunUpdate(p, boot_ver);
}

// Two HID interfaces of one USB device are one adapter: the system says
// which USB device each interface belongs to.
TEST(UpdatePersonalities, TwoInterfacesOfOneUsbDeviceAreUpdatedOnBothPaths) {
    const Personality p = {.name = "two HID interfaces of one USB device", .quirks = {},
                           .listing = emu::Listing::TwoInterfaces};
    for (uint16_t boot_ver : {uint16_t{0x0204}, uint16_t{0x0205}}) RunUpdate(p, boot_ver);
}

// The record that follows the application image (the 2-step path's data
// reports: the mark, the image's 2944 blocks, then this record) does not
// stay as written: the adapter lost it `lost` times.
TEST(UpdateReadBack, ARecordTheAdapterDidNotKeepIsWrittenOnceMoreThenTheUpdateFails) {
    constexpr size_t kRecordAfterImage = 1 + 2944 + 1;
    // The adapter answered every report: the record was written, but not kept.
    Hint not_kept = Hint::Of(Hint::Kind::Failed);
    not_kept.step = jobs::Step::Record;
    struct Case {
        int lost;
        bool done;
        Hint hint;
        size_t verify_lines;
    };
    for (const Case& c : {Case{1, true, Hint::Of(Hint::Kind::Finished), 1}, Case{2, false, not_kept, 2}}) {
        SCOPED_TRACE("lost " + std::to_string(c.lost) + " times");
        const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
        const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(SA_BUNDLE_BOOT_VER, before);
        emu::AdapterModel& model = adapter->model();
        RecordingReporter r;
        LogCapture log;
        recording::Search(r);
        model.clear_transcript();
        r.Forget();
        // Runs inside the exchange: the adapter puts its old fw_state back
        // as if the write had not reached it.
        auto spoiled = std::make_shared<std::atomic<int>>(0);
        model.set_exchange_hook([&model, spoiled, lost = c.lost] {
            const size_t writes = model.transcript_count(Kind::Write);
            if (writes < kRecordAfterImage || writes >= kRecordAfterImage + static_cast<size_t>(lost) ||
                *spoiled > static_cast<int>(writes - kRecordAfterImage))
                return;
            model.set_eeprom(eeprom::kSysCfgAddr + 33, {0x02});
            ++*spoiled;
        });
        recording::Update(r);
        model.set_exchange_hook(nullptr);
        EXPECT_EQ(*spoiled, c.lost);
        EXPECT_EQ(r.Ended(), std::optional<bool>(c.done));
        EXPECT_EQ(r.LastHint(), c.hint);
        EXPECT_EQ(log.full_matching("system configuration record read back differs").size(), c.verify_lines);
        const auto writes = [&] {
            std::vector<std::string> w;
            for (const auto& op : Operations(model.transcript()))
                if (op.rfind("record flags", 0) == 0) w.push_back(op);
            return w;
        }();
        // Once, once more, and no third time.
        EXPECT_EQ(std::count(writes.begin(), writes.end(), "record flags=0 fw_state=4"), 2);
        if (c.lost == 1) {
            EXPECT_EQ(model.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize), UpdatedSysCfg(rec, false, true));
        }
        for (const auto& r : model.refusals()) ADD_FAILURE() << "the adapter refused a report: " << r.reason;
    }
}

}  // namespace
