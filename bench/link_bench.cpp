// link_bench
//
// Prints what the link layer costs against the in-process emulated adapter
// with zero latency: a reconnect against an absent adapter (its 10 pauses of
// 200 ms set the floor), a reconnect against a present one, the link
// stability test (21 configuration exchanges, each send followed by the
// transport's 2 ms pause), and a 666-byte EEPROM read.
#include <chrono>
#include <cstdio>
#include <optional>

#include "adapter/adapter_ids.h"
#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/link.h"
#include "adapter/transport.h"
#include "emulator/emulated_adapter.h"
#include "emulator/preload.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double millis(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void row(const char* what, double ms, double floor_ms) {
    std::printf("%-40s %9.1f ms   floor %7.1f ms   ratio %.3f\n", what, ms, floor_ms, ms / floor_ms);
}

}  // namespace

int main(int, char** argv) {
    if (!emu::prepare_emulator_host(argv)) return 1;
    constexpr int kRuns = 5;

    double absent = 0;
    for (int i = 0; i < kRuns; ++i)
        absent += millis([] { sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID); });
    row("sa_hid_reconnect, adapter absent", absent / kRuns,
        link_timing::kEnumerateRetries * link_timing::kEnumeratePauseMs);

    emu::EmulatedAdapter adapter;
    double present = 0, comm = 0, eeprom = 0;
    int comm_result = 0;
    unsigned char buf[666];
    for (int i = 0; i < kRuns; ++i) {
        present += millis([] { sa_hid_reconnect(&pDevices, &pHidDevice, SA_USB_VID, SA_USB_PID); });
        comm += millis([&] { comm_result |= sa_comm_isOK(pHidDevice); });
        eeprom += millis([&] { sa_read_eeprom(pHidDevice, buf, 0, sizeof buf); });
    }
    std::printf("%-40s %9.1f ms\n", "sa_hid_reconnect, adapter present", present / kRuns);
    row("sa_comm_isOK (21 exchanges)", comm / kRuns, 21.0 * transport::kAfterSendPauseMs);
    row("sa_read_eeprom, 666 bytes (11 blocks)", eeprom / kRuns, transport::kAfterSendPauseMs);
    if (comm_result != 0) std::printf("link test FAILED\n");
    return comm_result == 0 ? 0 : 1;
}
