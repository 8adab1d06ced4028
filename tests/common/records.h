// The adapter's records as the tests put them into an emulated adapter or a
// backup: system records, lens entries and tables, expert records, and the
// whole EEPROM around them. Built on the product's structs, whose sizes and
// offsets are checked at compile time, and with its checksum functions.
//
// Sharing those functions means a builder agrees with the product's own
// misreading of a checksum. So the record suites (tests/records) hold the
// formats against byte strings, sums and check bytes of their own, and the
// end-to-end scenarios built from here are committed as bytes
// (emulator/scenarios/, compared with the generator's output).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "adapter/expert_record.h"
#include "adapter/lens_table.h"
#include "adapter/sys_cfg_record.h"
#include "emulator/adapter_model.h"
#include "firmware/release.h"

namespace records {

using Bytes = std::vector<uint8_t>;

static_assert(eeprom::kEnd <= emu::kEepromSize, "the records lie inside the adapter's EEPROM");

template <typename Record>
Bytes BytesOf(const Record& rec) {
    static_assert(std::is_trivially_copyable_v<Record>);
    Bytes b(sizeof rec);
    std::memcpy(b.data(), &rec, sizeof rec);
    return b;
}

// The record that bytes hold; they must be exactly one record long.
template <typename Record>
Record As(const Bytes& bytes) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if (bytes.size() != sizeof(Record)) throw std::logic_error("record size mismatch");
    Record rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    return rec;
}

// --- system configuration record ------------------------------------------------

// The fields a test chooses; the defaults are those of the tool's own init.
struct SysCfgFields {
    uint16_t app_ver = SA_TOOL_APP_VER;
    uint32_t release = SA_TOOL_RELEASE_VER;
    // Copied without a terminator when it has 16 characters.
    std::string serial = "000000000000";
    uint32_t app_chksum = 0;
    uint8_t flags = 0;
    uint8_t fw_state = 0;
    uint8_t app_sectors = 0;
    uint32_t boot_chksum = 0;
};

// Sets the record's sum over its current length.
inline void Resum(sa_eeprom_sys_cfg_t& rec) { rec.crc = eeprom::record_sum(&rec, sizeof rec, rec.length); }

// A sound record of the current layout holding f, zero elsewhere.
inline sa_eeprom_sys_cfg_t SysCfg(const SysCfgFields& f) {
    sa_eeprom_sys_cfg_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.sign = SA_EEPROM_SYS_CFG_SIGN;
    rec.length = SA_EEPROM_SYS_CFG_LENGTH;
    rec.ver = SA_EEPROM_SYS_CFG_VER;
    rec.app_ver = f.app_ver;
    rec.release_ver = f.release;
    std::memcpy(rec.serial, f.serial.data(), std::min(f.serial.size(), sizeof rec.serial));
    rec.app_chksum = f.app_chksum;
    rec.flags = f.flags;
    rec.fw_state = f.fw_state;
    rec.app_sectors = f.app_sectors;
    rec.boot_chksum = f.boot_chksum;
    Resum(rec);
    return rec;
}

// --- lens information table ---------------------------------------------------------

inline void Resum(sa_eeprom_lens_info_t& entry) { entry.crc = sa_eeprom_lens_entry_crc(entry); }

// A stored lens with a sound check byte and focus data; no two alike. Lens
// 0's focus range is 500, the lowest that counts as focus data.
inline sa_eeprom_lens_info_t Lens(int i) {
    sa_eeprom_lens_info_t e{};
    e.vendor_code[0] = static_cast<uint8_t>(0x10 + i);
    e.vendor_code[1] = 0x02;
    e.focal[0] = static_cast<uint16_t>(24 + i);
    e.focal[1] = static_cast<uint16_t>(70 + 10 * i);
    e.aux[0] = 0x33;
    e.aux[1] = static_cast<uint8_t>(i);
    e.sa_cfg = static_cast<uint16_t>(0x0100 + i);
    e.wide_aper[0] = 28;
    e.wide_aper[1] = 220;
    e.tele_aper[0] = 40;
    e.tele_aper[1] = 220;
    e.focus_range = static_cast<int16_t>(500 + 250 * i);
    e.focus_distance[0] = static_cast<uint16_t>(380 + i);
    e.focus_distance[1] = 0xFFFE;
    e.reserved = 0x5A;  // outside the check byte
    Resum(e);
    return e;
}

// A slot no lens was stored in (it fails its check byte).
inline sa_eeprom_lens_info_t EmptySlot() {
    sa_eeprom_lens_info_t e;
    std::memset(&e, 0xFF, sizeof e);
    return e;
}

// The entry with another focus range and a sound check byte.
inline void SetFocusRange(sa_eeprom_lens_info_t& e, int16_t range) {
    e.focus_range = range;
    Resum(e);
}

// What the check makes of an entry whose focus data it does not believe.
inline void InvalidateFocus(sa_eeprom_lens_info_t& e) {
    e.focus_range = -1;
    e.focus_distance[0] = e.focus_distance[1] = 0xFFFF;
    Resum(e);
}

// Current layout, lenses 0 to entries - 1 in use, every other slot empty;
// with entries 0 it is the table the tool's init writes.
inline sa_eeprom_lens_info_tbl_t LensTable(int entries) {
    sa_eeprom_lens_info_tbl_t t;
    std::memset(&t, 0xFF, sizeof t);
    t.ver = SA_EEPROM_LENS_INFO_VER;
    t.sign = SA_EEPROM_LENS_INFO_SIGN;
    t.count = static_cast<uint8_t>(entries);
    for (int i = 0; i < entries; ++i) t.lens[i] = Lens(i);
    return t;
}

// --- expert settings record ----------------------------------------------------------

inline void Resum(sa_eeprom_expert_t& rec) { rec.crc = eeprom::record_sum(&rec, sizeof rec, rec.length); }

// A sound record of layout ver with the given settings; the reserved byte 0.
inline sa_eeprom_expert_t Expert(uint8_t booster, uint8_t focus_delta, int8_t avtv_offset,
                                 uint8_t ver = SA_EEPROM_EXPERT_VER) {
    sa_eeprom_expert_t x{};
    x.sign = SA_EEPROM_EXPERT_SIGN;
    x.length = SA_EEPROM_EXPERT_LENGTH;
    x.ver = ver;
    x.booster = booster;
    x.focus_delta = focus_delta;
    x.avtv_offset = avtv_offset;
    Resum(x);
    return x;
}

// --- the whole EEPROM ---------------------------------------------------------------

// The speed table: no 0xFF anywhere, so that an erase would show.
inline Bytes SpeedTable() {
    Bytes b(eeprom::kSpeedTableSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x11 + (i * 7) % 0xE0);
    return b;
}

// An adapter's EEPROM, erased where nothing is put.
struct Eeprom {
    Bytes bytes = Bytes(emu::kEepromSize, 0xFF);
    void put(unsigned addr, const Bytes& b) {
        if (addr + b.size() > bytes.size()) throw std::logic_error("past the EEPROM's end");
        std::copy(b.begin(), b.end(), bytes.begin() + addr);
    }
    Bytes at(unsigned addr, unsigned len) const { return {bytes.begin() + addr, bytes.begin() + addr + len}; }
};

// An adapter's EEPROM holding a user's records around the speed table.
inline Eeprom UserEeprom(const Bytes& sys_cfg, const Bytes& lens, const Bytes& expert) {
    Eeprom e;
    e.put(eeprom::kLensInfoAddr, lens);
    e.put(eeprom::kSpeedTableAddr, SpeedTable());
    e.put(eeprom::kExpertAddr, expert);
    e.put(eeprom::kSysCfgAddr, sys_cfg);
    return e;
}
inline Eeprom UserEeprom(const sa_eeprom_sys_cfg_t& rec, const Bytes& lens, const Bytes& expert) {
    return UserEeprom(BytesOf(rec), lens, expert);
}

}  // namespace records
