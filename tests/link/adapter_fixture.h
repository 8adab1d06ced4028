// A test with one emulated adapter on the bus and the product's globals reset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/globals.h"
#include "emulator/emulated_adapter.h"

using Kind = emu::TranscriptEntry::Kind;

// "00 05 0a" -> bytes
inline std::vector<uint8_t> hex(const std::string& text) {
    // The header has no increment because the step varies: one character for a space, two for a
    // digit pair. "00 05" therefore gives two bytes, and text that is not hexadecimal makes
    // std::stoul throw.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::vector<emu::TranscriptEntry> of_kind(const std::vector<emu::TranscriptEntry>& all, Kind kind) {
    std::vector<emu::TranscriptEntry> out;
    for (const auto& e : all)
        if (e.kind == kind) out.push_back(e);
    return out;
}

class AdapterTest : public ::testing::Test {
protected:
    // A failed open ends only SetUp and skips the test body. TearDown still runs, which is why it
    // tests dev before closing.
    void SetUp() override {
        thread_stop = false;
        adapter = std::make_unique<emu::EmulatedAdapter>();
        dev = hid_open_path(adapter->hidraw_path().c_str());
        ASSERT_NE(dev, nullptr);
        // Whatever opening the device recorded is dropped, so index 0 of wire() belongs to the
        // test's own first report.
        adapter->model().clear_transcript();
    }
    void TearDown() override {
        if (dev) hid_close(dev);
        thread_stop = false;
        // Each refusal fails the test unless its body has set refusals_expected.
        for (const auto& r : adapter->model().refusals())
            if (!refusals_expected) ADD_FAILURE() << "adapter refused a report: " << r.reason;
    }

    emu::AdapterModel& model() { return adapter->model(); }
    // Returns a copy, which stays valid after a later clear_transcript().
    std::vector<emu::TranscriptEntry> wire(Kind kind) { return of_kind(model().transcript(), kind); }

    std::unique_ptr<emu::EmulatedAdapter> adapter;
    hid_device* dev = nullptr;
    bool refusals_expected = false;
};
