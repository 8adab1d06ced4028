// The adapter's identity on the bus and the guard of its reboot command.
#pragma once

#include <cstdint>

constexpr unsigned short SA_USB_VID = 0x1FC9;
constexpr unsigned short SA_USB_PID = 0x0083;

// The adapter ignores a reboot command unless bytes 6-9 carry this value, so
// that a stray report can never restart it in the middle of a flash write.
constexpr uint32_t SA_REBOOT_GUARD = 0x52514254;  // "TBQR" little-endian
