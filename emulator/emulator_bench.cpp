// Prints what one exchange with the emulated adapter costs through hidapi:
// a feature-report exchange (command + reply), a 65-byte output report, and a
// whole application-sized flash write with and without the full-speed bus model.
#include <chrono>
#include <cstdio>
#include <vector>

#include <hidapi/hidapi.h>

#include "emulator/emulated_adapter.h"
#include "emulator/preload.h"
#include "emulator/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = emu::wire;

double micros_per(Clock::duration d, int n) {
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

unsigned char command[wire::kCommandReportLen];

void memory_command(unsigned char target, unsigned char mode, uint32_t count) {
    std::fill(std::begin(command), std::end(command), 0);
    command[wire::kOffCode] = wire::memory::kCode;
    command[wire::kOffLength] = wire::memory::kLength;
    command[wire::memory::kOffTarget] = target;
    command[wire::memory::kOffMode] = mode;
    wire::put_u32(command + wire::memory::kOffCount, count);
}

}  // namespace

int main(int, char** argv) {
    if (!emu::ensure_umockdev_preload(argv)) return 1;
    emu::EmulatedAdapter adapter;
    hid_init();
    hid_device_info* devs = hid_enumerate(wire::kVendorId, wire::kProductId);
    if (!devs) return 1;
    hid_device* dev = hid_open_path(devs->path);
    hid_free_enumeration(devs);
    if (!dev) return 1;

    const int exchanges = 2000;
    unsigned char reply[21];
    std::fill(std::begin(command), std::end(command), 0);
    command[wire::kOffCode] = wire::get_config::kCode;
    auto t0 = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
        hid_send_feature_report(dev, command, sizeof command);
        reply[0] = 0;
        hid_get_feature_report(dev, reply, sizeof reply);
    }
    auto t1 = Clock::now();
    std::printf("feature report (send or get), zero latency: %.1f us\n", micros_per(t1 - t0, 2 * exchanges));

    unsigned char block[wire::kDataReportLen] = {};
    const int rounds = 32;  // 64 blocks each
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        memory_command(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 4096);
        hid_send_feature_report(dev, command, sizeof command);
        for (int b = 0; b < 64; ++b) hid_write(dev, block, sizeof block);
    }
    t1 = Clock::now();
    std::printf("65-byte output report, zero latency: %.1f us\n", micros_per(t1 - t0, rounds * 64));

    for (auto latency : {emu::Latency::Zero, emu::Latency::UsbFullSpeed}) {
        adapter.model().set_latency(latency);
        const unsigned sectors = 25;
        const int blocks = static_cast<int>(wire::flash::bytes_for_sectors(sectors) / wire::kBlockLen);
        t0 = Clock::now();
        memory_command(wire::memory::kTargetFlash, wire::memory::kModeWriteEnciphered, sectors);
        hid_send_feature_report(dev, command, sizeof command);
        for (int b = 0; b < blocks; ++b) hid_write(dev, block, sizeof block);
        t1 = Clock::now();
        std::printf("25-sector flash write (%d reports), %s: %.0f ms\n", blocks,
                    latency == emu::Latency::Zero ? "zero latency" : "full-speed bus",
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("refusals: %zu\n", adapter.model().refusals().size());
    hid_close(dev);
    hid_exit();
    return 0;
}
