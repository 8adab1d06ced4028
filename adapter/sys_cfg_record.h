// The adapter's EEPROM map and its system configuration record.
//
// EEPROM map (byte addresses as passed to sa_read_eeprom / sa_write_eeprom):
//   Address       | Size | Record
//   0     (0x000) | 666  | lens information table   (lens_table.h)
//   2560  (0xA00) | 964  | speed table: never read or written by the tool
//   3904  (0xF40) | 10   | expert settings record   (expert_record.h)
//   3968  (0xF80) | 64   | system configuration record
//
// System configuration record (64 bytes, little-endian):
//   Offset | Length | Field
//   0      | 2      | sign, 0xF423
//   2      | 2      | crc: sum of `length` bytes from offset 5
//   4      | 1      | length, 59 in the current layout
//   5      | 1      | ver, 3 in the current layout
//   6      | 2      | app_ver (high byte major, low byte minor)
//   8      | 4      | release_ver
//   12     | 16     | serial, ASCII, NUL-terminated in a sound record
//   28     | 4      | app_chksum
//   32     | 1      | flags (bits 0 and 1)
//   33     | 1      | fw_state
//   34     | 1      | app_sectors
//   35     | 1      | reserved
//   36     | 4      | boot_chksum
//   40     | 24     | zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <hidapi/hidapi.h>
#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/byte_order.h"  // the structs below rely on a little-endian host
#include "adapter/commands.h"

namespace eeprom {

constexpr unsigned kLensInfoAddr = 0x000;
constexpr unsigned kLensInfoSize = 666;
constexpr unsigned kSpeedTableAddr = 0xA00;
constexpr unsigned kSpeedTableSize = 964;
constexpr unsigned kExpertAddr = 3904;
constexpr unsigned kExpertSize = 10;
constexpr unsigned kSysCfgAddr = 3968;
constexpr unsigned kSysCfgSize = 64;
constexpr unsigned kEnd = kSysCfgAddr + kSysCfgSize;  // one past the last byte in use

static_assert(kLensInfoAddr + kLensInfoSize <= kSpeedTableAddr, "lens table ends before the speed table");
static_assert(kSpeedTableAddr + kSpeedTableSize <= kExpertAddr, "speed table ends before the expert record");
static_assert(kExpertAddr + kExpertSize <= kSysCfgAddr, "expert record ends before the system record");
static_assert(kEnd == 4032);

// Sums and lengths of the two checksummed records start at the `ver` byte.
constexpr unsigned kSumStart = 5;

// Log styles of the record operations: progress lines and error lines.
constexpr long kStylePlain = wxOK | wxCENTRE;
constexpr long kStyleError = wxICON_ERROR;
static_assert(kStylePlain == 5 && kStyleError == 0x200);

// Sum, modulo 65536, of `length` bytes from offset 5 of a record of
// `record_size` bytes; a length that runs past the record is cut at its end,
// so a foreign length byte never makes the sum read beyond the record.
uint16_t record_sum(const void* record, std::size_t record_size, unsigned length);

// Reads a record from addr into copy. The bytes land in copy only when the
// whole transfer succeeded: one that fails half-way must not leave a mix of
// old and new bytes for a later write to store. Returns the transfer result.
template <typename Record>
int read_record(hid_device* dev, Record& copy, unsigned addr) {
    Record fresh;
    const int res = sa_read_eeprom(dev, reinterpret_cast<unsigned char*>(&fresh), addr, sizeof fresh);
    if (res >= 0) copy = fresh;
    return res;
}

// Reads the record at addr back and compares it with copy, which is not
// changed: 0 the same, 1 different, negative when the read failed.
template <typename Record>
int verify_record(hid_device* dev, const Record& copy, unsigned addr) {
    Record found;
    const int res = sa_read_eeprom(dev, reinterpret_cast<unsigned char*>(&found), addr, sizeof found);
    if (res < 0) return res;
    return std::memcmp(&found, &copy, sizeof found) == 0 ? 0 : 1;
}

// The adapter commits an EEPROM write after its last report and takes no
// command meanwhile: every write command is followed by this pause.
constexpr unsigned kCommitPauseMs = 100;

}  // namespace eeprom

constexpr uint16_t SA_EEPROM_SYS_CFG_SIGN = 0xF423;
constexpr uint8_t SA_EEPROM_SYS_CFG_VER = 3;
constexpr uint8_t SA_EEPROM_SYS_CFG_VER_V1 = 1;
constexpr uint8_t SA_EEPROM_SYS_CFG_LENGTH = 59;      // offsets 5..63
constexpr uint8_t SA_EEPROM_SYS_CFG_MIN_LENGTH = 34;  // shorter ranges come from no known layout
constexpr std::size_t SA_EEPROM_SERIAL_LEN = 16;
// flags bits 0-1: install the bootloader-updater image at the next reboot.
constexpr uint8_t SA_EEPROM_SYS_CFG_INSTALL_UPDATER = 0x03;
// fw_state: the bootloader side is done and the application still to come;
// the application has been written.
constexpr uint8_t SA_EEPROM_SYS_CFG_APP_PENDING = 2;
constexpr uint8_t SA_EEPROM_SYS_CFG_APP_WRITTEN = 4;

#pragma pack(push, 1)
struct sa_eeprom_sys_cfg_t {
    uint16_t sign;
    uint16_t crc;
    uint8_t length;
    uint8_t ver;
    uint16_t app_ver;
    uint32_t release_ver;
    char serial[SA_EEPROM_SERIAL_LEN];
    uint32_t app_chksum;
    uint8_t flags;
    uint8_t fw_state;
    uint8_t app_sectors;
    uint8_t reserved;
    uint32_t boot_chksum;
    uint8_t reserved2[24];
};
#pragma pack(pop)

static_assert(sizeof(sa_eeprom_sys_cfg_t) == eeprom::kSysCfgSize);
static_assert(offsetof(sa_eeprom_sys_cfg_t, sign) == 0);
static_assert(offsetof(sa_eeprom_sys_cfg_t, crc) == 2);
static_assert(offsetof(sa_eeprom_sys_cfg_t, length) == 4);
static_assert(offsetof(sa_eeprom_sys_cfg_t, ver) == eeprom::kSumStart);
static_assert(offsetof(sa_eeprom_sys_cfg_t, app_ver) == 6);
static_assert(offsetof(sa_eeprom_sys_cfg_t, release_ver) == 8);
static_assert(offsetof(sa_eeprom_sys_cfg_t, serial) == 12);
static_assert(offsetof(sa_eeprom_sys_cfg_t, app_chksum) == 28);
static_assert(offsetof(sa_eeprom_sys_cfg_t, flags) == 32);
static_assert(offsetof(sa_eeprom_sys_cfg_t, fw_state) == 33);
static_assert(offsetof(sa_eeprom_sys_cfg_t, app_sectors) == 34);
static_assert(offsetof(sa_eeprom_sys_cfg_t, reserved) == 35);
static_assert(offsetof(sa_eeprom_sys_cfg_t, boot_chksum) == 36);
static_assert(offsetof(sa_eeprom_sys_cfg_t, reserved2) == 40);
static_assert(eeprom::kSumStart + SA_EEPROM_SYS_CFG_LENGTH == eeprom::kSysCfgSize,
              "the full length covers everything behind the length byte");

// The process-wide copy of the adapter's record.
extern sa_eeprom_sys_cfg_t sa_eeprom_sys_cfg;

// Resets the copy to the defaults; dev is not used, nothing is sent.
void sa_eeprom_sys_cfg_init(hid_device* dev, uint32_t release_ver, uint16_t app_ver);
// Reads the record into the copy and upgrades a layout-1 record in memory.
// Returns the transfer result; on failure the copy is left as it was.
int sa_eeprom_sys_cfg_read(hid_device* dev);
// 0 when sign, length (34..59) and crc hold, else -1 with a "Check NG" line.
// Never changes the copy.
int sa_eeprom_sys_cfg_check();
// Recomputes crc over the current length, logs, writes the 64 bytes.
int sa_eeprom_sys_cfg_write(hid_device* dev);
// Reads the record back: 0 when the adapter holds the record as this tool
// last wrote it, 1 when not (or no write succeeded), negative when the read
// failed. The copy is not changed.
int sa_eeprom_sys_cfg_verify(hid_device* dev);
// The record as the tool last read it from, or wrote it to, the adapter it
// holds (the adapter's bytes, before any upgrade in memory). An adapter
// reopened later is the one searched only when its record is sound and still
// carries what only the tool writes there as last written: serial, release,
// application version and layout (sign, length, ver). flags, fw_state,
// app_sectors, the two image checksums and the record's sum belong to the
// adapter's firmware too and do not decide. A failed write leaves the record
// unknown.
// Reads dev's record (nothing is written) and compares it with those bytes:
// 1 the same adapter, 0 another record or none known to compare with,
// negative when the read failed. Fits sa_adapter_check_t (link.h).
int sa_eeprom_sys_cfg_same_adapter(hid_device* dev);
// The comparison behind it: found sound, and known's identity in it.
bool sa_eeprom_sys_cfg_same_identity(const sa_eeprom_sys_cfg_t& found, const sa_eeprom_sys_cfg_t& known);
// Hands the formatted copy to the full log with the given caption and style.
void sa_eeprom_sys_cfg_log(const wxString& caption, long style);

// The text that sa_eeprom_sys_cfg_log writes for the copy.
wxString sa_eeprom_sys_cfg_text();
// Brings a layout-1 copy to the current layout in memory (the read's second
// step); true when it did, after one "Read V1" log line.
bool sa_eeprom_sys_cfg_upgrade_v1();
// The serial as text: up to its NUL and never past its 16 bytes, whatever the
// record holds. Bytes that are not printable ASCII come out as '?', so that a
// foreign record cannot put control characters on screen or into the log.
wxString sa_eeprom_serial_text(const sa_eeprom_sys_cfg_t& cfg);
