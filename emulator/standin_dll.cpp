// The stand-in HID library as hidapi.dll (libhidapi.so elsewhere) for the
// unchanged shipped program: at its first hid_init it plugs in one emulated
// adapter, set up by the scenario file that RAMSELQ_STANDIN_SCENARIO names
// (the keys of the emulator process's scenario files, emulator/README.md),
// or a default adapter when the variable is unset or empty.
//
// The scenario's state file is loaded at the start, saved within 0.2 s of a
// change, at every hid_exit and at the end of the process; its transcript
// file is written at every hid_exit and at the end of the process.
//
// Nothing here is ever destroyed: at the end of a process the system may
// have stopped the other threads wherever they were, so the final save
// touches only the model, and only when it can have the saver's lock.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "emulator/emulated_adapter.h"
#include "emulator/scenario.h"
#include "emulator/standin_hid.h"

namespace emu::standin {

namespace {

constexpr const char* kScenarioVar = "RAMSELQ_STANDIN_SCENARIO";
constexpr auto kSaveTick = std::chrono::milliseconds(200);
// How long the end of the process waits for a save under way.
constexpr auto kFinalSaveWait = std::chrono::seconds(2);

struct Attached {
    std::shared_ptr<AdapterModel> model;
    EmulatedAdapter* adapter = nullptr;
    std::string state_file;
    std::string transcript_file;
    std::mutex save_mutex;  // one writer of the files at a time
};
Attached* attached = nullptr;  // set once, by first_init

void report(const std::string& what) { std::fprintf(stderr, "hidapi stand-in: %s\n", what.c_str()); }

// The caller holds save_mutex.
void save_locked(bool write_transcript) {
    if (!attached->state_file.empty() && !attached->model->save_state(attached->state_file))
        report("cannot save " + attached->state_file);
    if (write_transcript && !attached->transcript_file.empty()) {
        std::ofstream f(attached->transcript_file, std::ios::trunc);
        f << attached->model->transcript_text();
        if (!f) report("cannot write " + attached->transcript_file);
    }
}

void save_and_write() {
    if (!attached) return;
    // A thread stopped by the end of the process may hold the lock for good.
    const auto give_up = std::chrono::steady_clock::now() + kFinalSaveWait;
    while (!attached->save_mutex.try_lock()) {
        if (std::chrono::steady_clock::now() > give_up) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(attached->save_mutex, std::adopt_lock);
    save_locked(true);
}

void keep_saving() {
    for (;;) {
        std::this_thread::sleep_for(kSaveTick);
        std::lock_guard lock(attached->save_mutex);
        if (attached->model->take_dirty()) save_locked(false);
    }
}

}  // namespace

// The same machine in every process (standin_hid.h).
uint32_t bus_instance() { return kSharedBus; }

bool first_init(std::string& error) {
    Scenario scenario;
    const char* path = std::getenv(kScenarioVar);
    if (path && *path && !load_scenario_file(path, scenario, error)) {
        error = std::string(kScenarioVar) + "=" + path + ": " + error;
        report(error);
        return false;
    }
    auto model = std::make_shared<AdapterModel>();
    const bool loaded = !scenario.state_file.empty() && model->load_state(scenario.state_file);
    if (!apply_scenario(scenario, *model, !loaded, error)) {
        report(error);
        return false;
    }
    model->take_dirty();
    attached = new Attached;
    attached->model = model;
    attached->state_file = scenario.state_file;
    attached->transcript_file = scenario.transcript_file;
    attached->adapter = new EmulatedAdapter(scenario.options, model);
    if (!attached->state_file.empty()) std::thread(keep_saving).detach();
    std::atexit(save_and_write);
    return true;
}

void at_exit() { save_and_write(); }

}  // namespace emu::standin
