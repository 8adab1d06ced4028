// The interruption sweep's shortened pauses (quick_pauses.cpp).
#pragma once

#include "emulator/emulated_adapter.h"

// While one lives, the tool's wait after a reboot ends as soon as `adapter`
// has left the bus and come back, and at the latest after the full wait:
// the emulator's return takes as long as the machine makes it take, so a
// wait cut to a fixed fraction would fail the update on a loaded machine.
class QuickRebootWait {
public:
    explicit QuickRebootWait(emu::EmulatedAdapter* adapter);
    ~QuickRebootWait();
    QuickRebootWait(const QuickRebootWait&) = delete;
    QuickRebootWait& operator=(const QuickRebootWait&) = delete;
};
