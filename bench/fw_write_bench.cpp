// fw_write_bench [runs]
//
// Writes the application image into an in-process emulated adapter, once
// with the USB full-speed latency model (every transfer completes at least
// 1 ms after the one before) and once with zero latency, and prints the wall
// time, the CPU time and the wall time over the floor the bus and the fixed
// pauses allow:
//   floor = reports x 1 ms (full speed only) + 500 ms pause before the
//           checksum + 2 commands x the transport's pause after a command.
// Goal: wall <= 1.02 x floor at full speed, CPU of the writing thread <= 2 %
// of wall.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/transport.h"
#include "emulator/emulated_adapter.h"
#include "emulator/preload.h"
#include "firmware/flash_geometry.h"
#include "firmware/fw_write.h"
#include "firmware/images.h"

namespace {

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return seconds(t);
}
double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

size_t reports_for(uint32_t size) {
    uint16_t small_count = 0;
    uint16_t large_count = 0;
    sa_get_fw_sector_num(size, &small_count, &large_count);
    return size_t{small_count} * cmd::kBlocksPerSmallSector + size_t{large_count} * cmd::kBlocksPerLargeSector;
}

struct Run {
    int result;
    double wall, thread_cpu, process_cpu;
};

Run run_once(emu::Latency latency) {
    emu::EmulatedAdapter adapter;
    adapter.model().set_latency(latency);
    pHidDevice = hid_open_path(adapter.hidraw_path().c_str());
    if (!pHidDevice || sa_get_config(pHidDevice, &sa_cfg) < 0) {
        std::fprintf(stderr, "cannot open the emulated adapter\n");
        std::exit(1);
    }
    // Let the configuration exchange fall out of the pacing window.
    SA_SLEEP(10);

    const double cpu0 = thread_cpu();
    const double pcpu0 = process_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    const int result = sa_write_aes_fw_image(fw_AesImage, fw_AesImage_size, fw_AesImage_chksum);
    const auto t1 = std::chrono::steady_clock::now();
    Run run{result, std::chrono::duration<double>(t1 - t0).count(), thread_cpu() - cpu0, process_cpu() - pcpu0};

    hid_close(pHidDevice);
    pHidDevice = nullptr;
    return run;
}

// The emulation's own cost: the same reports through bare hid_write, with
// none of the tool's code around them.
Run run_bare_writes(size_t reports) {
    emu::EmulatedAdapter adapter;
    hid_device* dev = hid_open_path(adapter.hidraw_path().c_str());
    if (!dev) {
        std::fprintf(stderr, "cannot open the emulated adapter\n");
        std::exit(1);
    }
    unsigned char command[cmd::kCommandReportLen] = {};
    command[1] = cmd::kCodeMemory;
    command[2] = cmd::kLenMemory;
    command[cmd::kOffTarget] = cmd::kTargetFlash;
    command[cmd::kOffMode] = cmd::kModeWriteEnciphered;
    command[cmd::kOffCount] = 25;
    unsigned char block[cmd::kDataReportLen] = {};
    const double cpu0 = thread_cpu();
    const double pcpu0 = process_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    int result = hid_send_feature_report(dev, command, sizeof command) == sizeof command ? 0 : -1;
    for (size_t i = 0; i < reports && result == 0; ++i) {
        std::memcpy(block + 1, fw_AesImage + std::min<size_t>(i * cmd::kBlockLen, fw_AesImage_size - cmd::kBlockLen),
                    cmd::kBlockLen);
        if (hid_write(dev, block, sizeof block) != sizeof block) result = -1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    Run run{result, std::chrono::duration<double>(t1 - t0).count(), thread_cpu() - cpu0, process_cpu() - pcpu0};
    hid_close(dev);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (!emu::prepare_emulator_host(argv)) return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const size_t reports = reports_for(fw_AesImage_size);
    const double pauses = 0.500 + 2 * transport::kAfterSendPauseMs / 1000.0;
    std::printf("application image: 0x%X bytes, %zu output reports of %u bytes\n", fw_AesImage_size, reports,
                cmd::kDataReportLen);

    struct Mode {
        const char* name;
        emu::Latency latency;
        double floor;
    } const modes[] = {
        {"USB full speed", emu::Latency::UsbFullSpeed, reports * 0.001 + pauses},
        {"zero latency", emu::Latency::Zero, pauses},
    };

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    int status = 0;
    std::vector<double> full_speed_walls, zero_latency_cpus;
    for (const Mode& mode : modes) {
        std::printf("\n%s: floor %.3f s\n", mode.name, mode.floor);
        std::printf("  run    wall s   wall/floor   thread CPU s  (%% wall)   process CPU s  (%% wall)\n");
        std::vector<double> ratios;
        for (int i = 0; i < runs; ++i) {
            const Run r = run_once(mode.latency);
            if (r.result != 0) {
                std::printf("  %3d    write failed (%d)\n", i + 1, r.result);
                status = 1;
                continue;
            }
            ratios.push_back(r.wall / mode.floor);
            (mode.latency == emu::Latency::UsbFullSpeed ? full_speed_walls : zero_latency_cpus)
                .push_back(mode.latency == emu::Latency::UsbFullSpeed ? r.wall : r.thread_cpu);
            std::printf("  %3d   %7.3f   %10.4f   %12.4f  (%5.2f)   %13.4f  (%5.2f)\n", i + 1, r.wall,
                        r.wall / mode.floor, r.thread_cpu, 100 * r.thread_cpu / r.wall, r.process_cpu,
                        100 * r.process_cpu / r.wall);
        }
        if (!ratios.empty()) std::printf("  median wall/floor %.4f\n", median(ratios));
    }
    std::printf("\nemulation baseline (bare hid_write of the same %zu reports, zero latency):\n", reports);
    std::vector<double> bare_cpus;
    for (int i = 0; i < runs; ++i) {
        const Run r = run_bare_writes(reports);
        bare_cpus.push_back(r.thread_cpu);
        std::printf("  %3d   wall %.3f s   thread CPU %.4f s (%.1f us/report)   process CPU %.4f s%s\n", i + 1,
                    r.wall, r.thread_cpu, 1e6 * r.thread_cpu / reports, r.process_cpu,
                    r.result == 0 ? "" : "   (failed)");
    }
    // What the writing thread spends beyond the emulated hid_write itself
    // (whose cost on real hidraw is a plain write system call).
    const double own_cpu = median(zero_latency_cpus) - median(bare_cpus);
    std::printf("\nwriting thread's CPU beyond the emulated hid_write: %.4f s = %.2f %% of the full-speed wall\n",
                own_cpu, 100 * own_cpu / median(full_speed_walls));
    return status;
}
