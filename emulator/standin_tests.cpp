// The stand-in HID library of the in-process tests: the bus starts empty and
// holds the adapters the tests plug in (emu::EmulatedAdapter).
#include "emulator/standin_hid.h"

namespace emu::standin {

bool first_init(std::string&) { return true; }

void at_exit() {}

}  // namespace emu::standin
