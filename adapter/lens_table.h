// The lens information table at EEPROM address 0 (666 bytes, little-endian).
//
// Table:
//   Offset | Length  | Field
//   0      | 2       | ver, 3 in the current layout (0..2: older, 10 entries)
//   2      | 2       | sign, 0x4523
//   4      | 1       | count: entries in use from entry 0; bit 7 = all 30
//   5      | 1       | reserved
//   6      | 30 x 22 | lens entries 0..29
// Entry:
//   0      | 2       | vendor_code
//   2      | 4       | focal (min, max)
//   6      | 2       | aux
//   8      | 2       | sa_cfg
//   10     | 2       | wide_aper
//   12     | 2       | tele_aper
//   14     | 2       | focus_range, signed; 499 or less = no focus data
//   16     | 4       | focus_distance pair
//   20     | 1       | crc: XOR of bytes 0..19
//   21     | 1       | reserved
// An empty slot is 22 bytes of 0xFF (and so fails its check byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include <hidapi/hidapi.h>

#include "adapter/sys_cfg_record.h"

constexpr uint16_t SA_EEPROM_LENS_INFO_SIGN = 0x4523;
constexpr uint16_t SA_EEPROM_LENS_INFO_VER = 3;
constexpr uint16_t SA_EEPROM_LENS_INFO_OLD_ENTRIES = 10;  // layouts 0..2
constexpr std::size_t SA_EEPROM_LENS_INFO_ENTRIES = 30;
constexpr uint8_t SA_EEPROM_LENS_INFO_COUNT_ALL = 0x80;   // bit 7 of count
constexpr int16_t SA_EEPROM_LENS_MIN_FOCUS_RANGE = 500;   // below: no valid focus data
constexpr std::size_t SA_EEPROM_LENS_CRC_SPAN = 20;       // bytes covered by an entry's crc

#pragma pack(push, 1)
struct sa_eeprom_lens_info_t {
    uint8_t vendor_code[2];
    uint16_t focal[2];
    uint8_t aux[2];
    uint16_t sa_cfg;
    uint8_t wide_aper[2];
    uint8_t tele_aper[2];
    int16_t focus_range;
    uint16_t focus_distance[2];
    uint8_t crc;
    uint8_t reserved;
};

struct sa_eeprom_lens_info_tbl_t {
    uint16_t ver;
    uint16_t sign;
    uint8_t count;
    uint8_t reserved;
    sa_eeprom_lens_info_t lens[SA_EEPROM_LENS_INFO_ENTRIES];
};
#pragma pack(pop)

static_assert(sizeof(sa_eeprom_lens_info_t) == 22);
static_assert(offsetof(sa_eeprom_lens_info_t, vendor_code) == 0);
static_assert(offsetof(sa_eeprom_lens_info_t, focal) == 2);
static_assert(offsetof(sa_eeprom_lens_info_t, aux) == 6);
static_assert(offsetof(sa_eeprom_lens_info_t, sa_cfg) == 8);
static_assert(offsetof(sa_eeprom_lens_info_t, wide_aper) == 10);
static_assert(offsetof(sa_eeprom_lens_info_t, tele_aper) == 12);
static_assert(offsetof(sa_eeprom_lens_info_t, focus_range) == 14);
static_assert(offsetof(sa_eeprom_lens_info_t, focus_distance) == 16);
static_assert(offsetof(sa_eeprom_lens_info_t, crc) == SA_EEPROM_LENS_CRC_SPAN);
static_assert(offsetof(sa_eeprom_lens_info_t, reserved) == 21);

static_assert(sizeof(sa_eeprom_lens_info_tbl_t) == eeprom::kLensInfoSize);
static_assert(offsetof(sa_eeprom_lens_info_tbl_t, ver) == 0);
static_assert(offsetof(sa_eeprom_lens_info_tbl_t, sign) == 2);
static_assert(offsetof(sa_eeprom_lens_info_tbl_t, count) == 4);
static_assert(offsetof(sa_eeprom_lens_info_tbl_t, reserved) == 5);
static_assert(offsetof(sa_eeprom_lens_info_tbl_t, lens) == 6);

// The process-wide copy of the adapter's table.
extern sa_eeprom_lens_info_tbl_t sa_eeprom_lens_info_all;

// Reads the 666 bytes into the copy; on failure the copy is left as it was.
int sa_eeprom_lens_info_read(hid_device* dev);
// Writes the 666-byte copy, in commands chosen so that a cut between any two
// reports tears no entry the check has repaired, with the adapter's commit
// pause between them (the caller pauses after the last).
int sa_eeprom_lens_info_write(hid_device* dev);
// Reads the table back: 0 when the adapter holds the copy, 1 when not,
// negative when the read failed. The copy is not changed.
int sa_eeprom_lens_info_verify(hid_device* dev);
// Resets the copy to an empty current-layout table and writes it.
int sa_eeprom_lens_info_init(hid_device* dev);
// Sets tbl to the table init writes: today's header, count 0, every entry
// empty. In memory only.
void sa_eeprom_lens_info_reset(sa_eeprom_lens_info_tbl_t& tbl);
// In memory only: 0 valid and unchanged, 1 changed (write back), 2 wrong tag
// (re-initialise). A count of 31..127 is taken as 30: the entries are still
// examined one by one, so the lenses a user stored are never dropped because
// of a stray count byte.
int sa_eeprom_lens_info_check();
// In memory only: brings layouts 0..2 and above 3 to layout 3; 0 when the
// layout was already current, -1 when it changed.
int sa_eeprom_lens_info_ver_check();

// The check byte of an entry: XOR of its bytes 0..19.
uint8_t sa_eeprom_lens_entry_crc(const sa_eeprom_lens_info_t& entry);
