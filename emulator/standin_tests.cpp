// The stand-in HID library of the in-process tests: the bus starts empty and
// holds the adapters the tests plug in (emu::EmulatedAdapter).
#include "emulator/standin_hid.h"
#include "emulator/standin_system.h"

namespace emu::standin {

// A machine of the process's own (standin_hid.h): no two processes that run
// at the same time have the same id.
uint32_t bus_instance() {
    static const uint32_t bus = static_cast<uint32_t>(sys::process_id());
    return bus;
}

bool first_init(std::string&) { return true; }

void at_exit() {}

}  // namespace emu::standin
