// Run by standin_dll_test against the stand-in's libhidapi.so alone, as the
// shipped program would be against hidapi.dll: lists the adapter, reads its
// configuration and one EEPROM byte, and may write that byte first.
//
//   standin_dll_probe ADDR [BYTE [RELEASE]]
//
// Prints "listed PATH SERIAL" per entry, "boot_ver 0xNNNN", "written" once a
// write is taken, "eeprom ADDR XX"; then, given RELEASE, waits (a minute at
// most) for that file to exist before its hid_exit, and prints "exited".
// Exit status 3 when hid_init fails ("init failed: TEXT").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_hid.h"

namespace {

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const unsigned addr = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 0));
    const bool write = argc > 2;
    const unsigned value = write ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)) : 0;
    const char* release = argc > 3 ? argv[3] : nullptr;
    namespace wire = emu::wire;

    if (hid_init() != 0) {
        std::printf("init failed: %s\n", narrow(hid_error(nullptr)).c_str());
        return 3;
    }
    hid_device_info* devs = hid_enumerate(wire::kVendorId, wire::kProductId);
    for (const hid_device_info* d = devs; d; d = d->next)
        std::printf("listed %s %s\n", d->path, narrow(d->serial_number).c_str());
    hid_free_enumeration(devs);
    rawhid::Handle h = rawhid::open_first();
    if (!h) return 4;
    std::vector<unsigned char> reply;
    if (rawhid::send(h.get(), rawhid::get_config()) != 21 || rawhid::get(h.get(), reply, 21) != 21) return 5;
    std::printf("boot_ver 0x%04x\n", wire::get_u16(reply.data() + 1));
    if (write) {
        const uint8_t block[1] = {static_cast<uint8_t>(value)};
        if (rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, addr, 1)) != 21 ||
            rawhid::write_block(h.get(), block, 1) != 65)
            return 6;
        std::printf("written\n");
        std::fflush(stdout);
    }
    if (rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeRead, addr, 1)) != 21 ||
        rawhid::get(h.get(), reply, 65) != 65)
        return 7;
    std::printf("eeprom %u %02x\n", addr, reply[1]);
    std::fflush(stdout);
    for (int i = 0; release && i < 6000 && !std::filesystem::exists(release); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.reset();
    hid_exit();
    std::printf("exited\n");
    return 0;
}
