// Where the system has an emulated adapter plugged in, as the tool names the
// place (--list, --port, the writers' lock): under umockdev the testbed's
// sysfs name of its port, "1-N"; on the stand-in the device instance in its
// path, as Windows names it, "HID#VID_1FC9&PID_0083#7&1A2B3C4D&0&0000" (the
// Linux program cannot place the stand-in's adapters at all: udev knows none
// of them).
#pragma once

#include <string>

#include "emulator/emulated_adapter.h"

std::string LocationOf(const emu::EmulatedAdapter& adapter);
