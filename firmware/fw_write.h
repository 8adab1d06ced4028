// Writing one firmware image into the adapter's application area and proving
// it by the checksum the adapter reports afterwards.
#pragma once

#include <cstdint>

#include "adapter/commands.h"

// Sends size bytes of data (an image as stored, enciphered), extended with
// 0xFF to whole sectors, to the adapter on pHidDevice, waits 500 ms and asks
// for the checksum over the unpadded size. Returns 0 when it equals checksum,
// -1 otherwise. Nothing is sent when sa_cfg rules the image out or when the
// transfer buffer cannot be had. Failures other than the transfer's own are
// reported through my_wxMessageBox. progress is told after each sector sent.
// Runs on the worker thread.
int sa_write_aes_fw_image(const unsigned char* data, uint32_t size, uint32_t checksum,
                          const sa_fw_progress_fn& progress = {});

// 0 when an image of size bytes fits the adapter that sa_cfg describes (4096-
// byte sectors, enough of them); otherwise reports why, exactly as the write
// would, and returns -1. Sends nothing.
int sa_fw_image_fits(uint32_t size);
