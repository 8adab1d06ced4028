// Process-wide state shared by the dialog, the worker and the adapter link.
// All of it lives for the whole run.
#pragma once

#include <atomic>

#include <hidapi/hidapi.h>

// The one open adapter handle (null while closed) and the last enumeration.
// Only the thread that runs a job (the worker) changes them while it runs.
extern hid_device* pHidDevice;
extern hid_device_info* pDevices;

// Set by the dialog's destructor to make the worker give up; cleared when a
// worker starts. Tested before every exchange and every reconnect attempt.
extern std::atomic<bool> thread_stop;

// Carry the search's decision to the update sequence.
extern std::atomic<bool> app_need_update;
extern std::atomic<bool> bootloader_need_update_by_bundle_fw;
