// ramselq-e2e-two-adapters: two emulated adapters of one scenario on one
// testbed (ports 1-1 and 1-2), for running the unchanged program against
// them as the emulator process does for one:
//
//   ramselq-e2e-two-adapters SCENARIO [COUNT]
//
// prints "UMOCKDEV_DIR=<dir>" once both are on the bus; SIGUSR1 unplugs the
// second and prints "unplugged"; SIGTERM or SIGINT ends it. With COUNT (2 to
// 9), that many adapters on ports 1-1 to 1-COUNT, each system record's
// serial ending in its port's number instead of the scenario's last digit,
// as a drawer of adapters of one batch.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

namespace {

// The serial field of the system record, and its sum (emulator/adapter_model.h).
constexpr unsigned kSerialOffset = 12;
constexpr unsigned kSerialLen = 16;

// The last character of the record's serial becomes digit, its sum follows.
void NumberSerial(emu::AdapterModel& model, char digit) {
    std::vector<uint8_t> rec = model.eeprom(emu::kSysCfgAddr, emu::kSysCfgLen);
    unsigned last = kSerialOffset;
    while (last + 1 < kSerialOffset + kSerialLen && rec[last + 1] != 0) ++last;
    rec[last] = static_cast<uint8_t>(digit);
    unsigned sum = 0;
    for (unsigned i = 0; i < rec[emu::kSysCfgLengthOffset] && emu::kSysCfgSumStart + i < rec.size(); ++i)
        sum += rec[emu::kSysCfgSumStart + i];
    rec[emu::kSysCfgCrcOffset] = static_cast<uint8_t>(sum & 0xFF);
    rec[emu::kSysCfgCrcOffset + 1] = static_cast<uint8_t>(sum >> 8);
    model.set_eeprom(emu::kSysCfgAddr, rec);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned count = argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 2;
    if ((argc != 2 && argc != 3) || count < 2 || count > 9) {
        std::fprintf(stderr, "usage: ramselq-e2e-two-adapters SCENARIO [COUNT]\n");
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

    std::vector<std::unique_ptr<emu::EmulatedAdapter>> adapters(count);
    for (unsigned i = 0; i < count; ++i) {
        auto model = std::make_shared<emu::AdapterModel>();
        if (!emu::apply_scenario(scenario, *model, true, error)) {
            std::fprintf(stderr, "ramselq-e2e-two-adapters: %s\n", error.c_str());
            return 2;
        }
        if (argc == 3) NumberSerial(*model, static_cast<char>('1' + i));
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
