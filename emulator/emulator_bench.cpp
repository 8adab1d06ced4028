// Prints what one exchange with the emulated adapter costs through hidapi:
// a feature-report exchange (command + reply), a 65-byte output report, and a
// whole application-sized flash write with and without the full-speed bus model.
#include <chrono>
#include <cstdio>
#include <vector>

#include <hidapi/hidapi.h>

#include "adapter/byte_order.h"
#include "adapter/commands.h"
#include "emulator/emulated_adapter.h"
#include "emulator/preload.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros_per(Clock::duration d, int n) {
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

unsigned char command[cmd::kCommandReportLen];

void memory_command(unsigned char target, unsigned char mode, uint32_t count) {
    std::fill(std::begin(command), std::end(command), 0);
    command[1] = cmd::kCodeMemory;
    command[2] = cmd::kLenMemory;
    command[cmd::kOffTarget] = target;
    command[cmd::kOffMode] = mode;
    le::put_u32(command + cmd::kOffCount, count);
}

}  // namespace

int main(int, char** argv) {
    if (!emu::ensure_umockdev_preload(argv)) return 1;
    emu::EmulatedAdapter adapter;
    hid_init();
    hid_device_info* devs = hid_enumerate(0x1FC9, 0x0083);
    if (!devs) return 1;
    hid_device* dev = hid_open_path(devs->path);
    hid_free_enumeration(devs);
    if (!dev) return 1;

    const int exchanges = 2000;
    unsigned char reply[21];
    std::fill(std::begin(command), std::end(command), 0);
    command[1] = cmd::kCodeGetConfig;
    auto t0 = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
        hid_send_feature_report(dev, command, sizeof command);
        reply[0] = 0;
        hid_get_feature_report(dev, reply, sizeof reply);
    }
    auto t1 = Clock::now();
    std::printf("feature report (send or get), zero latency: %.1f us\n", micros_per(t1 - t0, 2 * exchanges));

    unsigned char block[cmd::kDataReportLen] = {};
    const int rounds = 32;  // 64 blocks each
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        memory_command(cmd::kTargetEeprom, cmd::kModeWrite, 4096);
        hid_send_feature_report(dev, command, sizeof command);
        for (int b = 0; b < 64; ++b) hid_write(dev, block, sizeof block);
    }
    t1 = Clock::now();
    std::printf("65-byte output report, zero latency: %.1f us\n", micros_per(t1 - t0, rounds * 64));

    for (auto latency : {emu::Latency::Zero, emu::Latency::UsbFullSpeed}) {
        adapter.model().set_latency(latency);
        const unsigned sectors = 25;
        const int blocks = static_cast<int>(emu::flash_bytes_for_sectors(sectors) / cmd::kBlockLen);
        t0 = Clock::now();
        memory_command(cmd::kTargetFlash, cmd::kModeWriteEnciphered, sectors);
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
