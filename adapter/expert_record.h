// The expert settings record at EEPROM address 3904 (10 bytes, little-endian).
//   Offset | Length | Field
//   0      | 2      | sign, 0xF158
//   2      | 2      | crc: sum of `length` bytes from offset 5
//   4      | 1      | length, 5 in the current layout (offsets 5..9)
//   5      | 1      | ver, 1 in the current layout
//   6      | 1      | booster: optic reducer code (sa_eeprom_booster_val)
//   7      | 1      | reserved
//   8      | 1      | focus_delta: steps of 0.5 %, 0..30
//   9      | 1      | avtv_offset: signed, -7..+7
#pragma once

#include <cstddef>
#include <cstdint>

#include <hidapi/hidapi.h>

#include "adapter/sys_cfg_record.h"

constexpr uint16_t SA_EEPROM_EXPERT_SIGN = 0xF158;
constexpr uint8_t SA_EEPROM_EXPERT_VER = 1;
constexpr uint8_t SA_EEPROM_EXPERT_LENGTH = 5;

#pragma pack(push, 1)
struct sa_eeprom_expert_t {
    uint16_t sign;
    uint16_t crc;
    uint8_t length;
    uint8_t ver;
    uint8_t booster;
    uint8_t reserved;
    uint8_t focus_delta;
    int8_t avtv_offset;
};
#pragma pack(pop)

static_assert(sizeof(sa_eeprom_expert_t) == eeprom::kExpertSize);
static_assert(offsetof(sa_eeprom_expert_t, sign) == 0);
static_assert(offsetof(sa_eeprom_expert_t, crc) == 2);
static_assert(offsetof(sa_eeprom_expert_t, length) == 4);
static_assert(offsetof(sa_eeprom_expert_t, ver) == eeprom::kSumStart);
static_assert(offsetof(sa_eeprom_expert_t, booster) == 6);
static_assert(offsetof(sa_eeprom_expert_t, reserved) == 7);
static_assert(offsetof(sa_eeprom_expert_t, focus_delta) == 8);
static_assert(offsetof(sa_eeprom_expert_t, avtv_offset) == 9);
static_assert(eeprom::kSumStart + SA_EEPROM_EXPERT_LENGTH == eeprom::kExpertSize,
              "the current length covers everything behind the length byte");

// Optic reducer codes in the order of the dialog's list: none, 0.7x.
extern const uint8_t sa_eeprom_booster_val[2];

// The process-wide copy of the adapter's record; zero until read.
extern sa_eeprom_expert_t sa_eeprom_expert;

// Reads the 10 bytes into the copy; on failure the copy is left as it was.
int sa_eeprom_expert_read(hid_device* dev);
// Recomputes crc over the current length, logs, writes the 10 bytes.
int sa_eeprom_expert_write(hid_device* dev);
// Reads the record back: 0 when the adapter holds the copy, 1 when not,
// negative when the read failed. The copy is not changed.
int sa_eeprom_expert_verify(hid_device* dev);
// In memory: 0 valid; 1 changed in memory (write back); 2 wrong tag or sum
// (re-initialise). A current-layout record whose length claims more than the
// record holds is taken as valid only if its sum over offsets 5..9 matches;
// its length is then set back to 5 and the result is 1, so that settings the
// checksum vouches for survive a stray length byte.
int sa_eeprom_expert_check();
// In memory: 0 when the layout is current, -1 when it was brought up to date.
int sa_eeprom_expert_ver_check();
// Resets the copy to the defaults; nothing is sent.
void sa_eeprom_expert_init();
