/*
 * Starts the shared state off: no adapter open, no flag set.
 */
#include "adapter/globals.h"

hid_device* pHidDevice = nullptr;
hid_device_info* pDevices = nullptr;
std::atomic<bool> thread_stop{false};
std::atomic<bool> app_need_update{false};
std::atomic<bool> bootloader_need_update_by_bundle_fw{false};
