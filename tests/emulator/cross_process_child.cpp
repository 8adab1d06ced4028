// The child half of the cross-process emulator test: started through the
// launcher, it finds the emulator process's adapter with raw hidapi only, then
// writes (argument "write") or reads back (argument "read") three EEPROM
// bytes. Exits 0 when every step did what the adapter promises.
#include <cstdio>
#include <string>
#include <vector>

#include "support/raw_hid.h"

namespace wire = emu::wire;

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "child: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "";
    if (step != "write" && step != "read") return fail("usage: cross_process_child write|read");
    if (hid_init() != 0) return fail("hid_init");
    rawhid::Handle h = rawhid::open_first();
    if (!h) return fail("no adapter");
    if (rawhid::send(h.get(), rawhid::get_config()) != 21) return fail("configuration command");
    std::vector<unsigned char> reply;
    if (rawhid::get(h.get(), reply, 21) != 21) return fail("configuration reply");
    if (wire::get_u16(reply.data() + 1) != 0x0203) return fail("boot_ver is not the scenario's");
    if (step == "write") {
        if (rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 200, 3)) != 21)
            return fail("write command");
        uint8_t data[3] = {0xCA, 0xFE, 0x01};
        if (rawhid::write_block(h.get(), data, 3) != 65) return fail("write block");
    } else {
        if (rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeRead, 200, 3)) != 21)
            return fail("read command");
        if (rawhid::get(h.get(), reply, 65) != 65) return fail("read block");
        if (reply[1] != 0xCA || reply[2] != 0xFE || reply[3] != 0x01) return fail("bytes of the first run");
    }
    h.reset();
    hid_exit();
    std::printf("child: %s ok\n", step.c_str());
    return 0;
}
