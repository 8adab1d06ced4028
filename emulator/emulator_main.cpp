// ramsel-q-emulator: an emulated adapter in a process of its own, for running
// the unchanged tool against it. It prints the testbed directory
// ("UMOCKDEV_DIR=<dir>") once the adapter is on the bus; the tool then runs
// with that UMOCKDEV_DIR and LD_PRELOAD=libumockdev-preload.so.0.
//
//   ramsel-q-emulator [--scenario FILE] [--state FILE] [--transcript FILE]
//
// SIGTERM or SIGINT ends it; the state file is saved after every change and
// at the end, the transcript at the end.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "emulator/emulated_adapter.h"
#include "emulator/scenario.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: ramsel-q-emulator [--scenario FILE] [--state FILE] [--transcript FILE]\n");
    return 2;
}

bool write_transcript(const emu::AdapterModel& model, const std::string& path) {
    std::ofstream f(path, std::ios::trunc);
    f << model.transcript_text();
    return static_cast<bool>(f);
}

}  // namespace

// umockdev's worker thread and GLib synchronise through code that
// ThreadSanitizer does not see; see test_main.cpp.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libumockdev.so.0\n"
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n";
}

int main(int argc, char** argv) {
    emu::Scenario scenario;
    std::string state_file, transcript_file, error;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--scenario") {
            if (!emu::load_scenario_file(argv[++i], scenario, error)) {
                std::fprintf(stderr, "ramsel-q-emulator: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--state") {
            state_file = argv[++i];
        } else if (arg == "--transcript") {
            transcript_file = argv[++i];
        } else {
            return usage();
        }
    }
    if (state_file.empty()) state_file = scenario.state_file;
    if (transcript_file.empty()) transcript_file = scenario.transcript_file;

    // Signals are taken synchronously by the main loop below; block them
    // before any thread starts so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto model = std::make_shared<emu::AdapterModel>();
    bool loaded = !state_file.empty() && model->load_state(state_file);
    if (!emu::apply_scenario(scenario, *model, !loaded, error)) {
        std::fprintf(stderr, "ramsel-q-emulator: %s\n", error.c_str());
        return 2;
    }
    model->take_dirty();

    int status = 0;
    {
        emu::EmulatedAdapter adapter(scenario.options, model);
        std::printf("UMOCKDEV_DIR=%s\n", emu::EmulatedAdapter::umockdev_dir().c_str());
        std::fflush(stdout);

        timespec tick{0, 200 * 1000 * 1000};
        for (;;) {
            int sig = sigtimedwait(&stop_signals, nullptr, &tick);
            if (sig > 0) break;
            if (!state_file.empty() && model->take_dirty() && !model->save_state(state_file))
                std::fprintf(stderr, "ramsel-q-emulator: cannot save %s\n", state_file.c_str());
        }
    }
    if (!state_file.empty() && !model->save_state(state_file)) {
        std::fprintf(stderr, "ramsel-q-emulator: cannot save %s\n", state_file.c_str());
        status = 1;
    }
    if (!transcript_file.empty() && !write_transcript(*model, transcript_file)) {
        std::fprintf(stderr, "ramsel-q-emulator: cannot write %s\n", transcript_file.c_str());
        status = 1;
    }
    return status;
}
