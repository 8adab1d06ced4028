// Closing the dialog while the worker's connect job runs, and Search pressed
// while a worker is attached. The dialog's destructor must stop the worker,
// wait for it no longer than the worker's next stop check, and leave nothing
// behind that could touch the dialog or the adapter afterwards.
//
// The closing cases use MainDialog itself, not a subclass: the worker keeps
// calling into the dialog until it sees the stop request, and the dialog's
// destructor must be the first one to run.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>

#include "search_fixture.h"

namespace {

using namespace search_test;
using Kind = emu::TranscriptEntry::Kind;
using Clock = std::chrono::steady_clock;

struct CloseCase {
    const char* name;
    // Sets up the adapter (null: none on the bus).
    std::function<void(emu::AdapterModel&)> adapter;
    // True once the worker is where the case wants to close the dialog.
    std::function<bool(emu::AdapterModel*)> ready;
    std::chrono::milliseconds settle;  // then this long more
    bool app_flag;                     // what the search left for the update
    bool boot_flag;
};

size_t Gets(emu::AdapterModel* model) {
    return model->transcript_count(Kind::FeatureGet);
}

// Configuration, one 64-byte EEPROM block, then the link test's 21 replies.
constexpr size_t kGetsOfASearch = 1 + 1 + 21;

TEST(SearchClose, ClosingDuringASearchStopsTheWorkerPromptly) {
    const auto sound = [](uint32_t release, uint16_t boot_ver) {
        return [=](emu::AdapterModel& m) {
            m.set_boot_ver(boot_ver);
            m.set_eeprom(emu::kSysCfgAddr,
                records::BytesOf(records::SysCfg({.release = release, .serial = "RQ2026000123"})));
        };
    };
    const CloseCase cases[] = {
        // Between two enumerations: the pause of 200 ms ends before the check.
        {"no adapter, early", nullptr, [](emu::AdapterModel*) { return true; }, 50ms, false, false},
        {"no adapter, late", nullptr, [](emu::AdapterModel*) { return true; }, 1000ms, false, false},
        // Every exchange checks first.
        {"during the link test",
         [=](emu::AdapterModel& m) {
             sound(SA_TOOL_RELEASE_VER, 0x0205)(m);
             m.set_latency(emu::Latency::UsbFullSpeed);
         },
         [](emu::AdapterModel* m) { return Gets(m) >= 6; }, 0ms, true, false},
        // Event 6004 queued, never handled: the poll every 10 ms gives up.
        // bootVer 0x0206 keeps the bootloader flag clear unless Yes came.
        {"question pending", sound(SA_TOOL_RELEASE_VER + 1, 0x0206),
         [](emu::AdapterModel* m) { return Gets(m) >= kGetsOfASearch; }, 50ms, true, false},
        // A notice queued for the worker and never shown.
        {"refusal box pending", [](emu::AdapterModel& m) { m.set_product(6, false); },
         [](emu::AdapterModel* m) { return Gets(m) >= 1; }, 50ms, false, false},
        // The search goes on after the notice (the flags are set), and then
        // fails its link test without a further exchange.
        {"corrupt-record box pending", [](emu::AdapterModel& m) { m.set_boot_ver(0x0205); },
         [](emu::AdapterModel* m) { return Gets(m) >= 2; }, 50ms, true, false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        thread_stop = false;
        std::unique_ptr<emu::EmulatedAdapter> adapter;
        if (c.adapter) {
            adapter = std::make_unique<emu::EmulatedAdapter>();
            c.adapter(adapter->model());
        }
        emu::AdapterModel* model = adapter ? &adapter->model() : nullptr;
        BoxHook hook(nullptr, wxID_YES);
        DebugCapture debug;
        auto dlg = std::make_unique<MainDialog>(nullptr);
        auto* search = wxDynamicCast(wxWindow::FindWindowByLabel(wxT("Search"), dlg.get()), wxButton);
        ASSERT_NE(search, nullptr);

        const auto pressed = Clock::now();
        PressSearch(search);
        // The interface thread does not run events from here on, as when the
        // user closes the window while the worker's requests are still queued.
        const auto give_up = Clock::now() + 120s;
        while (!c.ready(model) && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(c.ready(model));
        std::this_thread::sleep_for(c.settle);

        const size_t gets_at_close = model ? Gets(model) : 0;
        const auto start = Clock::now();
        dlg.reset();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        std::printf("[ close time ] %-28s %7.1f ms\n", c.name, took.count() / 1000.0);

        // The worker stops at its next check: with an adapter, at most the
        // exchange under way ends on the wire; without one, the search ends
        // before its own eleven enumerations' pauses (2 s) could have passed.
        if (model) {
            EXPECT_LE(Gets(model), gets_at_close + 1) << "exchanges after the close began";
        } else {
            EXPECT_LT(Clock::now() - pressed, 2000ms) << "the search ran out instead of stopping";
        }
        ASSERT_EQ(debug.lines.size(), 1u);
        EXPECT_EQ(debug.lines[0], wxT("MYFRAME: deleting thread"));
        EXPECT_EQ(app_need_update.load(), c.app_flag);
        EXPECT_EQ(bootloader_need_update_by_bundle_fw.load(), c.boot_flag);

        // Whatever the worker had queued died with the dialog: no box, no
        // completion line, no further exchange with the adapter.
        const size_t gets = model ? Gets(model) : 0;
        const auto quiet_until = Clock::now() + 300ms;
        while (Clock::now() < quiet_until) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(hook.boxes.empty());
        EXPECT_EQ(debug.lines.size(), 1u);
        if (model) {
            EXPECT_EQ(Gets(model), gets);
        }
    }
    thread_stop = false;
}

TEST(SearchClose, SearchPressedWhileAWorkerIsAttachedIsIgnored) {
    thread_stop = false;
    DebugCapture debug;
    DialogProbe dlg;
    PressSearch(dlg.m_btnSearch);
    MyThread* first = nullptr;
    {
        wxCriticalSectionLocker lock(dlg.m_pThreadCS);
        first = dlg.m_pThread;
    }
    ASSERT_NE(first, nullptr);
    // No adapter: the worker spends its 11 enumerations; press meanwhile.
    for (auto at : {100ms, 1000ms}) {
        std::this_thread::sleep_for(at);
        PressSearch(dlg.m_btnSearch);
        wxCriticalSectionLocker lock(dlg.m_pThreadCS);
        EXPECT_EQ(dlg.m_pThread, first);
    }
    ASSERT_TRUE(PumpUntil([&] { return !WorkerAttached(dlg) && Count(debug.lines, kExitedLine) == 1; }));
    // A second worker would end with a second completion line.
    PumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(Count(debug.lines, kExitedLine), 1);
    EXPECT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), wxT("Unable To Connect to Device"));
}

}  // namespace
