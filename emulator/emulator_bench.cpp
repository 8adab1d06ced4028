// Prints what one exchange with the emulated adapter costs through hidapi:
// a feature-report exchange (command + reply), a 65-byte output report, and a
// whole application-sized flash write with and without the full-speed bus model.
// The pause the adapter needs after each command is kept but not counted.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <hidapi/hidapi.h>

#include "emulator/emulated_adapter.h"
#include "emulator/preload.h"
#include "emulator/wire.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts to fractional microseconds before dividing, so nothing is truncated: 3 ms over 4000
// transfers gives 0.75.
double micros_per(Clock::duration d, int n) {
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

namespace wire = emu::wire;

unsigned char command[wire::kCommandReportLen];

void memory_command(unsigned char target, unsigned char mode, uint32_t count) {
    // Every command is built in this one buffer, so the bytes of the one before must go. The unit
    // of count depends on the caller: main passes 4096 bytes for the EEPROM write, but 25 sectors
    // for the flash write.
    std::fill(std::begin(command), std::end(command), 0);
    command[wire::kOffCode] = wire::memory::kCode;
    command[wire::kOffLength] = wire::memory::kLength;
    command[wire::memory::kOffTarget] = target;
    command[wire::memory::kOffMode] = mode;
    wire::put_u32(command + wire::memory::kOffCount, count);
}

// Sends the command; the time the send took.
Clock::duration send_command(hid_device* dev) {
    auto t0 = Clock::now();
    hid_send_feature_report(dev, command, sizeof command);
    auto took = Clock::now() - t0;
    std::this_thread::sleep_for(wire::kCommandSettle);
    return took;
}

}  // namespace

int main(int, char** argv) {
    if (!emu::prepare_emulator_host(argv)) return 1;
    emu::EmulatedAdapter adapter;
    hid_init();
    hid_device_info* devs = hid_enumerate(wire::kVendorId, wire::kProductId);
    if (!devs) return 1;
    // The path belongs to the enumeration, so the device is opened before the list is freed.
    hid_device* dev = hid_open_path(devs->path);
    hid_free_enumeration(devs);
    if (!dev) return 1;

    const int exchanges = 2000;
    unsigned char reply[wire::kMinGetRequest];
    std::fill(std::begin(command), std::end(command), 0);
    command[wire::kOffCode] = wire::get_config::kCode;
    Clock::duration spent{};
    for (int i = 0; i < exchanges; ++i) {
        spent += send_command(dev);
        // hidapi takes the report ID from the first byte, so it is set before each get; 0 means
        // the reports are not numbered.
        reply[0] = 0;
        auto t0 = Clock::now();
        hid_get_feature_report(dev, reply, sizeof reply);
        spent += Clock::now() - t0;
    }
    // Each round makes two transfers, so the time of 2000 rounds is divided by 4000.
    std::printf("feature report (send or get), zero latency: %.1f us\n", micros_per(spent, 2 * exchanges));

    unsigned char block[wire::kDataReportLen] = {};
    const int rounds = 32;  // 64 blocks each
    spent = {};
    for (int r = 0; r < rounds; ++r) {
        // 64 blocks of 64 data bytes use up the 4096 bytes, so each round needs a new command. Its
        // time is dropped: the average covers the 32 * 64 = 2048 output reports alone.
        memory_command(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 4096);
        send_command(dev);
        auto t0 = Clock::now();
        for (int b = 0; b < 64; ++b) hid_write(dev, block, sizeof block);
        spent += Clock::now() - t0;
    }
    std::printf("65-byte output report, zero latency: %.1f us\n", micros_per(spent, rounds * 64));

    for (auto latency : {emu::Latency::Zero, emu::Latency::UsbFullSpeed}) {
        adapter.model().set_latency(latency);
        const unsigned sectors = 25;
        const int blocks = static_cast<int>(wire::flash::bytes_for_sectors(sectors) / wire::kBlockLen);
        memory_command(wire::memory::kTargetFlash, wire::memory::kModeWriteEnciphered, sectors);
        // Assigned, not added, so each latency starts afresh, and here the command's own time
        // counts. On the full-speed bus pace() sets transfers 1 ms apart, so expect roughly a
        // millisecond or more per report.
        spent = send_command(dev);
        auto t0 = Clock::now();
        for (int b = 0; b < blocks; ++b) hid_write(dev, block, sizeof block);
        spent += Clock::now() - t0;
        std::printf("25-sector flash write (%d reports), %s: %.0f ms\n", blocks,
                    latency == emu::Latency::Zero ? "zero latency" : "full-speed bus",
                    std::chrono::duration<double, std::milli>(spent).count());
    }
    std::printf("refusals: %zu\n", adapter.model().refusals().size());
    // The handle goes before the adapter, which its destructor unplugs when main returns.
    hid_close(dev);
    hid_exit();
    return 0;
}
