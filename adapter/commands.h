// The adapter's command set: one function per operation, each building a
// 21-byte command report and then reading a reply, reading data blocks or
// sending data blocks.
//
// Command report (21 bytes, sent as a feature report):
//   Offset | Length | Description
//   0      | 1      | report id, 0
//   1      | 1      | command code
//   2      | 1      | length: bytes from offset 2 to the last field byte
//   3      | 3      | 0
//   6      | ..     | fields, little-endian
//   rest   |        | 0
// Data report (65 bytes): report id 0, then one 64-byte block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <hidapi/hidapi.h>

namespace cmd {

constexpr unsigned kCommandReportLen = 21;
constexpr unsigned kBlockLen = 64;
constexpr unsigned kDataReportLen = 1 + kBlockLen;
constexpr unsigned kConfigLen = 20;
constexpr unsigned kChecksumLen = 4;

// Command codes (byte 1) and their length bytes (byte 2).
constexpr unsigned char kCodeMemory = 0x02;
constexpr unsigned char kCodeReboot = 0x04;
constexpr unsigned char kCodeGetConfig = 0x05;
constexpr unsigned char kCodeGetChecksum = 0x0A;
constexpr unsigned char kLenMemory = 0x10;     // bytes 2..17
constexpr unsigned char kLenReboot = 0x09;     // bytes 2..10
constexpr unsigned char kLenGetChecksum = 0x0C;  // bytes 2..13

// Memory command fields.
constexpr unsigned kOffTarget = 6;
constexpr unsigned kOffMode = 7;
constexpr unsigned kOffAddress = 10;
constexpr unsigned kOffCount = 14;
constexpr unsigned char kTargetFlash = 0x01;
constexpr unsigned char kTargetEeprom = 0x02;
constexpr unsigned char kModeRead = 0x00;
constexpr unsigned char kModeWrite = 0x01;
constexpr unsigned char kModeWriteEnciphered = 0x03;

// Reboot command fields.
constexpr unsigned kOffGuard = 6;
constexpr unsigned kOffAction = 10;
constexpr unsigned char kActionReboot = 0x03;

// Checksum command field (bytes 6-9 stay 0).
constexpr unsigned kOffChecksumCount = 10;

static_assert(kOffCount + 4 == 2 + kLenMemory, "memory command length byte");
static_assert(kOffAction + 1 == 2 + kLenReboot, "reboot command length byte");
static_assert(kOffChecksumCount + 4 == 2 + kLenGetChecksum, "checksum command length byte");
static_assert(2 + kLenMemory <= kCommandReportLen, "fields fit the command report");

// Flash sectors of a write: 0..21 are 4 KiB, later ones 32 KiB.
constexpr unsigned kSmallSectorCount = 22;
constexpr unsigned kSmallSectorSize = 4096;
constexpr unsigned kLargeSectorSize = 32768;
constexpr unsigned kBlocksPerSmallSector = kSmallSectorSize / kBlockLen;  // 64
constexpr unsigned kBlocksPerLargeSector = kLargeSectorSize / kBlockLen;  // 512
static_assert(kBlocksPerSmallSector == 64 && kBlocksPerLargeSector == 512);

}  // namespace cmd

// The adapter's 20-byte configuration reply, in wire order.
struct HIDSA_SYS_CONFIG {
    uint16_t bootVer;         // 0-1: high byte major, low byte minor
    uint8_t cfgVer;           // 2: 0 = older layout, converted on read
    uint8_t reserved1[7];     // 3-9
    uint16_t fwSectorNum;     // 10-11
    uint16_t fwSectorSize;    // 12-13
    uint8_t hwVer;            // 14: bits 7-5 product code, bit 0 variant
    uint8_t reserved2[5];     // 15-19
};
static_assert(sizeof(HIDSA_SYS_CONFIG) == cmd::kConfigLen);
static_assert(offsetof(HIDSA_SYS_CONFIG, bootVer) == 0);
static_assert(offsetof(HIDSA_SYS_CONFIG, cfgVer) == 2);
static_assert(offsetof(HIDSA_SYS_CONFIG, fwSectorNum) == 10);
static_assert(offsetof(HIDSA_SYS_CONFIG, fwSectorSize) == 12);
static_assert(offsetof(HIDSA_SYS_CONFIG, hwVer) == 14);

// Configuration read during the search.
extern HIDSA_SYS_CONFIG sa_cfg;
// Model names indexed by the product code (hwVer >> 5).
extern const char* const sa_product_name_tbl[8];

int sa_get_config(hid_device* dev, HIDSA_SYS_CONFIG* cfg);
int sa_comm_isOK(hid_device* dev);
int sa_get_chksum(hid_device* dev, unsigned int* sum, HIDSA_SYS_CONFIG* cfg, unsigned int len);
int sa_read_eeprom(hid_device* dev, unsigned char* buf, unsigned int addr, unsigned int len);
int sa_write_eeprom(hid_device* dev, unsigned char* buf, unsigned int addr, unsigned int len);
// Told after each sector of a firmware write: the data reports (blocks) sent
// so far, of all the write's blocks.
using sa_fw_progress_fn = std::function<void(unsigned blocks_sent, unsigned blocks_total)>;
int sa_write_user_fw(hid_device* dev, unsigned char* image, HIDSA_SYS_CONFIG* cfg,
                     unsigned int sectors, unsigned char aesImage, const sa_fw_progress_fn& progress = {});
int sa_reboot(hid_device* dev, unsigned int guard);
