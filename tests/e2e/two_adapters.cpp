// ramselq-e2e-two-adapters: two emulated adapters of one scenario on one
// testbed (ports 1-1 and 1-2), for running the unchanged program against
// them as the emulator process does for one:
//
//   ramselq-e2e-two-adapters SCENARIO
//
// prints "UMOCKDEV_DIR=<dir>" once both are on the bus; SIGUSR1 unplugs the
// second and prints "unplugged"; SIGTERM or SIGINT ends it.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "emulator/emulated_adapter.h"
#include "emulator/scenario.h"

// umockdev's worker thread and GLib synchronise through code that
// ThreadSanitizer does not see (as in the emulator process).
extern "C" const char* __tsan_default_suppressions() {
    return "race:libumockdev.so.0\n"
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ramselq-e2e-two-adapters SCENARIO\n");
        return 2;
    }
    emu::Scenario scenario;
    std::string error;
    if (!emu::load_scenario_file(argv[1], scenario, error)) {
        std::fprintf(stderr, "ramselq-e2e-two-adapters: %s\n", error.c_str());
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<emu::EmulatedAdapter> adapters[2];
    for (unsigned i = 0; i < 2; ++i) {
        auto model = std::make_shared<emu::AdapterModel>();
        if (!emu::apply_scenario(scenario, *model, true, error)) {
            std::fprintf(stderr, "ramselq-e2e-two-adapters: %s\n", error.c_str());
            return 2;
        }
        emu::AdapterOptions options = scenario.options;
        options.port = i + 1;
        adapters[i] = std::make_unique<emu::EmulatedAdapter>(options, model);
    }
    std::printf("UMOCKDEV_DIR=%s\n", emu::EmulatedAdapter::umockdev_dir().c_str());
    std::fflush(stdout);
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) return 1;
        if (sig != SIGUSR1) break;
        adapters[1]->unplug();
        std::printf("unplugged\n");
        std::fflush(stdout);
    }
    return 0;
}
