// The adapter's own description of its wire: the reports it takes and the
// replies it gives, byte by byte, as its firmware knows them. The emulator and
// the tests that build raw reports take every code, length, offset and layout
// from here and nothing from the tool's headers, so that a slip in the tool's
// description of the protocol makes the emulated adapter refuse a report
// instead of being shared by both sides.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace emu::wire {

// --- identity on the bus ---------------------------------------------------

constexpr uint16_t kVendorId = 0x1FC9;
constexpr uint16_t kProductId = 0x0083;
// A reboot command acts only with this value in its guard field, so that a
// stray report cannot restart the adapter in the middle of a flash write.
constexpr uint32_t kRebootGuard = 0x52514254;

// --- reports -----------------------------------------------------------------
//
// No numbered reports: byte 0 of every report is the report id 0.

constexpr size_t kReportIdLen = 1;
constexpr size_t kCommandPayloadLen = 20;
constexpr size_t kCommandReportLen = kReportIdLen + kCommandPayloadLen;
constexpr size_t kBlockLen = 64;
constexpr size_t kDataReportLen = kReportIdLen + kBlockLen;
// The host asks for at least a command report's worth in every feature get.
constexpr size_t kMinGetRequest = kCommandReportLen;
// The adapter acts on a command before it can take the next report.
constexpr std::chrono::milliseconds kCommandSettle{2};

static_assert(kCommandReportLen == 21);
static_assert(kDataReportLen == 65);
static_assert(kMinGetRequest == 21);

// Command report (feature set):
//   Offset | Length | Description
//   0      | 1      | report id, 0
//   1      | 1      | command code
//   2      | 1      | length: bytes from offset 2 through the command's last field byte
//   3      | 3      | 0
//   6      | ..     | the command's fields, little-endian
//   rest   |        | 0
constexpr size_t kOffCode = 1;
constexpr size_t kOffLength = 2;
constexpr size_t kOffZero = 3;
constexpr size_t kZeroLen = 3;
constexpr size_t kOffFields = kOffZero + kZeroLen;
static_assert(kOffCode == kReportIdLen && kOffLength == kOffCode + 1 && kOffZero == kOffLength + 1);
static_assert(kOffFields == 6);

// The length byte of a command whose fields end just before offset `end`.
constexpr uint8_t length_byte(size_t end) {
    return static_cast<uint8_t>(end - kOffLength);
}

// Memory command: EEPROM read or write, application flash write.
//   Offset | Length | Description
//   6      | 1      | target: 0x01 application flash, 0x02 EEPROM
//   7      | 1      | mode: 0x00 read, 0x01 write, 0x03 write of an enciphered image (flash)
//   8      | 2      | 0
//   10     | 4      | start address (flash: 0)
//   14     | 4      | byte count (EEPROM) or sector count (flash)
// Followed by one data report per started 64 bytes (EEPROM write), one
// 65-byte feature get per started 64 bytes (EEPROM read), or the sectors'
// blocks as data reports (flash write).
namespace memory {
constexpr uint8_t kCode = 0x02;
constexpr uint8_t kLength = 0x10;
constexpr size_t kOffTarget = 6;
constexpr size_t kOffMode = 7;
constexpr size_t kOffGap = 8;
constexpr size_t kGapLen = 2;
constexpr size_t kOffAddress = 10;
constexpr size_t kOffCount = 14;
constexpr size_t kEnd = kOffCount + 4;
constexpr uint8_t kTargetFlash = 0x01;
constexpr uint8_t kTargetEeprom = 0x02;
constexpr uint8_t kModeRead = 0x00;
constexpr uint8_t kModeWrite = 0x01;
constexpr uint8_t kModeWriteEnciphered = 0x03;
static_assert(kOffTarget == kOffFields && kOffMode == kOffTarget + 1 && kOffGap == kOffMode + 1);
static_assert(kOffAddress == kOffGap + kGapLen && kOffCount == kOffAddress + 4);
static_assert(kLength == length_byte(kEnd) && kEnd <= kCommandReportLen);
}  // namespace memory

// Reboot command: restarts the adapter, which leaves the bus and comes back.
//   Offset | Length | Description
//   6      | 4      | guard value
//   10     | 1      | action: 0x03 reboot
namespace reboot {
constexpr uint8_t kCode = 0x04;
constexpr uint8_t kLength = 0x09;
constexpr size_t kOffGuard = 6;
constexpr size_t kOffAction = 10;
constexpr size_t kEnd = kOffAction + 1;
constexpr uint8_t kActionReboot = 0x03;
static_assert(kOffGuard == kOffFields && kOffAction == kOffGuard + 4);
static_assert(kLength == length_byte(kEnd) && kEnd <= kCommandReportLen);
}  // namespace reboot

// Get-configuration command: no fields, length byte 0; answered by one
// feature get carrying the configuration reply.
namespace get_config {
constexpr uint8_t kCode = 0x05;
constexpr uint8_t kLength = 0x00;
constexpr size_t kEnd = kOffFields;  // bytes from here on are 0
}  // namespace get_config

// Checksum command: answered by one feature get carrying the 32-bit checksum
// (little-endian) of the first `count` bytes of the programmed application area.
//   Offset | Length | Description
//   6      | 4      | 0
//   10     | 4      | byte count
namespace checksum {
constexpr uint8_t kCode = 0x0A;
constexpr uint8_t kLength = 0x0C;
constexpr size_t kOffZero = 6;
constexpr size_t kOffCount = 10;
constexpr size_t kEnd = kOffCount + 4;
constexpr size_t kReplyLen = 4;
static_assert(kOffZero == kOffFields && kOffCount == kOffZero + 4);
static_assert(kLength == length_byte(kEnd) && kEnd <= kCommandReportLen);
}  // namespace checksum

// --- configuration reply ------------------------------------------------------
//
//   Offset | Length | Field
//   0      | 2      | bootVer: high byte major, low byte minor
//   2      | 1      | cfgVer: 0 = older layout
//   3      | 7      | reserved1
//   10     | 2      | fwSectorNum: sectors available to the application
//   12     | 2      | fwSectorSize
//   14     | 1      | hwVer: bits 7-5 product code, bit 0 variant
//   15     | 5      | reserved2
namespace config {
struct Field {
    size_t offset;
    size_t size;
    constexpr size_t end() const { return offset + size; }
};
constexpr Field kBootVer{0, 2};
constexpr Field kCfgVer{2, 1};
constexpr Field kReserved1{3, 7};
constexpr Field kFwSectorNum{10, 2};
constexpr Field kFwSectorSize{12, 2};
constexpr Field kHwVer{14, 1};
constexpr Field kReserved2{15, 5};
constexpr size_t kLen = 20;
static_assert(kBootVer.offset == 0 && kCfgVer.offset == kBootVer.end() && kReserved1.offset == kCfgVer.end());
static_assert(kFwSectorNum.offset == kReserved1.end() && kFwSectorSize.offset == kFwSectorNum.end());
static_assert(kHwVer.offset == kFwSectorSize.end() && kReserved2.offset == kHwVer.end());
static_assert(kReserved2.end() == kLen && kLen == kCommandPayloadLen);
}  // namespace config

// --- application flash ---------------------------------------------------------
//
// Sector n of a write (counted from its start) is 4 KiB for n = 0..21 and
// 32 KiB from n = 22 on.
namespace flash {
constexpr unsigned kSmallSectorCount = 22;
constexpr size_t kSmallSectorSize = 4096;
constexpr size_t kLargeSectorSize = 32768;

// Bytes covered by sectors [0, sectors).
constexpr size_t bytes_for_sectors(unsigned sectors) {
    return sectors <= kSmallSectorCount
               ? size_t{sectors} * kSmallSectorSize
               : kSmallSectorCount * kSmallSectorSize + size_t{sectors - kSmallSectorCount} * kLargeSectorSize;
}
static_assert(kSmallSectorSize / kBlockLen == 64 && kLargeSectorSize / kBlockLen == 512);
static_assert(bytes_for_sectors(4) == 0x4000 && bytes_for_sectors(22) == 0x16000);
static_assert(bytes_for_sectors(23) == 0x1E000 && bytes_for_sectors(25) == 0x2E000);
}  // namespace flash

// --- little-endian fields ---------------------------------------------------------

constexpr uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t get_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace emu::wire
