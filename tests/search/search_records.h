// The system configuration record the search tests put into the emulated
// adapter's EEPROM; no window needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/sys_cfg_record.h"
#include "firmware/release.h"

namespace search_test {

// A sound system configuration record with the given release and serial
// (copied without a terminator when it has 16 characters).
inline std::vector<uint8_t> SysCfgRecord(uint32_t release_ver, const std::string& serial) {
    sa_eeprom_sys_cfg_t rec{};
    rec.sign = SA_EEPROM_SYS_CFG_SIGN;
    rec.length = SA_EEPROM_SYS_CFG_LENGTH;
    rec.ver = SA_EEPROM_SYS_CFG_VER;
    rec.app_ver = SA_TOOL_APP_VER;
    rec.release_ver = release_ver;
    std::memcpy(rec.serial, serial.data(), std::min(serial.size(), sizeof rec.serial));
    rec.crc = eeprom::record_sum(&rec, sizeof rec, rec.length);
    std::vector<uint8_t> bytes(sizeof rec);
    std::memcpy(bytes.data(), &rec, sizeof rec);
    return bytes;
}

}  // namespace search_test
