// One emulated adapter on the bus, opened as pHidDevice with its configuration
// read into sa_cfg, and the logs captured: the state the image write expects.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "common/log_capture.h"
#include "common/when_seen.h"
#include "emulator/emulated_adapter.h"

using Kind = emu::TranscriptEntry::Kind;

class FwWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        thread_stop = false;
        adapter_ = std::make_unique<emu::EmulatedAdapter>();
        pHidDevice = hid_open_path(adapter_->hidraw_path().c_str());
        ASSERT_NE(pHidDevice, nullptr);
        read_config();
    }
    void TearDown() override {
        if (pHidDevice) hid_close(pHidDevice);
        pHidDevice = nullptr;
        thread_stop = false;
    }

    emu::AdapterModel& model() { return adapter_->model(); }

    // What the search does: sa_cfg from the adapter's reply; the wire record starts after it.
    void read_config() {
        ASSERT_EQ(sa_get_config(pHidDevice, &sa_cfg), static_cast<int>(cmd::kConfigLen));
        model().clear_transcript();
    }

    std::vector<emu::TranscriptEntry> wire(Kind kind) {
        std::vector<emu::TranscriptEntry> out;
        for (auto& e : model().transcript())
            if (e.kind == kind) out.push_back(std::move(e));
        return out;
    }
    std::vector<emu::TranscriptEntry> commands(unsigned char code) {
        std::vector<emu::TranscriptEntry> out;
        for (auto& e : wire(Kind::FeatureSet))
            if (e.bytes.size() > 1 && e.bytes[1] == code) out.push_back(std::move(e));
        return out;
    }
    // Payload of every output report, in order.
    std::vector<uint8_t> sent_data() {
        std::vector<uint8_t> out;
        for (const auto& e : wire(Kind::Write)) out.insert(out.end(), e.bytes.begin() + 1, e.bytes.end());
        return out;
    }
    std::vector<std::string> error_lines() { return log_->full_matching("***ERR***"); }
    // Starts the logs afresh, for the next case of a table.
    void fresh_log() {
        log_.reset();
        log_.emplace();
    }

    std::unique_ptr<emu::EmulatedAdapter> adapter_;
    std::optional<LogCapture> log_{std::in_place};
};

