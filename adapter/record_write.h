// Writing one EEPROM record so that the adapter is known to hold it: the
// adapter commits a write after its last report and may have ignored a
// command it got meanwhile, which the host cannot see. So each record write
// is followed by the commit pause and a read-back.
#pragma once

#include <functional>

#include <hidapi/hidapi.h>

// What sa_eeprom_write_verified returns when the record read back differed
// twice; the transfers below it fail with -1.
constexpr int SA_EEPROM_READ_BACK_DIFFERS = -100;

// write sends the record (from its process-wide copy), verify reads it back
// (0 the same, 1 different, negative on a failed read). A record read back
// different is written once more. Returns 0 when the adapter holds it; the
// write's or the read's negative result; or SA_EEPROM_READ_BACK_DIFFERS when
// it differs a second time, after an error line in the full log that names
// the record.
int sa_eeprom_write_verified(hid_device* dev, const char* record, const std::function<int(hid_device*)>& write,
                             int (*verify)(hid_device*));
