// Backups of the user's adapter settings: the lens table, the expert record
// and the system record, byte for byte as the adapter held them, in one small
// file per backup below the state directory:
//   <state>/ramsel-q-update/backups/<serial>/<UTC time>.rqsettings
// (see FolderFor for an adapter without a serial of its own)
// The update job takes one before its first write; --list-backups and
// --restore read them (app/terminal/restore.h).
//
// File (816 bytes, little-endian):
//   Offset | Length | Field
//   0      | 8      | magic "RQSETBAK"
//   8      | 2      | format version, 1
//   10     | 2      | reserved, 0
//   12     | 16     | serial as the tool names the adapter, NUL-padded
//   28     | 4      | the adapter's release_ver (0 when its record was not sound)
//   32     | 2      | the adapter's bootloader version (bootVer)
//   34     | 2      | reserved, 0
//   36     | 4      | the tool's version: major << 16 | minor << 8 | patch
//   40     | 8      | time of the backup, seconds since 1970 (UTC)
//   48     | 3 x 8  | EEPROM address and length of each record, in the order below
//   72     | 666    | lens information table
//   738    | 10     | expert settings record
//   748    | 64     | system configuration record
//   812    | 4      | zlib crc32 of bytes 0..811
//
// Threads: Capture runs on whichever thread owns the adapter (the worker, or
// the command line's restore); the rest touches files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <hidapi/hidapi.h>

#include "adapter/byte_order.h"  // the struct below relies on a little-endian host
#include "adapter/expert_record.h"
#include "adapter/lens_table.h"
#include "adapter/sys_cfg_record.h"

namespace settings_backup {

constexpr char kMagic[8] = {'R', 'Q', 'S', 'E', 'T', 'B', 'A', 'K'};
constexpr uint16_t kFormatVersion = 1;
constexpr std::size_t kRecordCount = 3;
// Below support_log::Directory().
constexpr const char* kDirName = "backups";
constexpr const char* kExtension = ".rqsettings";
// The folder of an adapter whose system record is not sound: the serial the
// tool shows for it.
constexpr const char* kUnknownSerial = "000000000000";

#pragma pack(push, 1)
struct RecordPlace {
    uint32_t addr;
    uint32_t len;
};

struct File {
    char magic[8];
    uint16_t format_ver;
    uint16_t reserved0;
    char serial[SA_EEPROM_SERIAL_LEN];
    uint32_t release_ver;
    uint16_t boot_ver;
    uint16_t reserved1;
    uint32_t tool_ver;
    int64_t time;
    RecordPlace places[kRecordCount];
    sa_eeprom_lens_info_tbl_t lens;
    sa_eeprom_expert_t expert;
    sa_eeprom_sys_cfg_t sys_cfg;
    uint32_t crc32;
};
#pragma pack(pop)

static_assert(sizeof(RecordPlace) == 8);
static_assert(offsetof(File, magic) == 0);
static_assert(offsetof(File, format_ver) == 8);
static_assert(offsetof(File, reserved0) == 10);
static_assert(offsetof(File, serial) == 12);
static_assert(offsetof(File, release_ver) == 28);
static_assert(offsetof(File, boot_ver) == 32);
static_assert(offsetof(File, reserved1) == 34);
static_assert(offsetof(File, tool_ver) == 36);
static_assert(offsetof(File, time) == 40);
static_assert(offsetof(File, places) == 48);
static_assert(offsetof(File, lens) == 72);
static_assert(offsetof(File, expert) == 72 + eeprom::kLensInfoSize);
static_assert(offsetof(File, sys_cfg) == 72 + eeprom::kLensInfoSize + eeprom::kExpertSize);
static_assert(offsetof(File, crc32) == 812);
static_assert(sizeof(File) == 816);

// Where each record lives in the EEPROM, as a sound file names them.
constexpr RecordPlace kPlaces[kRecordCount] = {{eeprom::kLensInfoAddr, eeprom::kLensInfoSize},
                                               {eeprom::kExpertAddr, eeprom::kExpertSize},
                                               {eeprom::kSysCfgAddr, eeprom::kSysCfgSize}};

// The three records as the adapter holds them.
struct Snapshot {
    sa_eeprom_lens_info_tbl_t lens;
    sa_eeprom_expert_t expert;
    sa_eeprom_sys_cfg_t sys_cfg;
};

// Reads the three records from dev into snap (the process-wide copies stay
// as they are). Returns the first negative transfer result, else 0.
int Capture(hid_device* dev, Snapshot& snap);

// The backup file of snap: serial is the name the tool gives the adapter
// (kUnknownSerial for a record that is not sound), boot_ver its bootloader.
File Pack(const Snapshot& snap, const std::string& serial, uint16_t boot_ver, int64_t time);
// zlib crc32 of every byte before the file's own checksum.
uint32_t FileChecksum(const File& file);

// ${state}/ramsel-q-update/backups, or an empty path without a usable home.
std::filesystem::path Directory();

// The folder below Directory() that a backup of the adapter goes into: its
// serial; for an adapter whose record carries none of its own (the
// defaults' serial, which every adapter this tool repaired carries), what
// does tell it apart: the USB serial number string the system gives, else
// where it is plugged in, else a folder of this backup alone (time and
// process). Safe as one path component, whatever the adapter holds.
std::string FolderFor(const File& file, const std::wstring& usb_serial, const std::string& location);
// Whether a backup names no adapter of its own (the defaults' serial):
// nothing in it tells that the adapter it goes onto is the one it came from.
bool NamesNoAdapter(const File& file);

// Stores file below dir as <folder>/<UTC time>.rqsettings (for the user
// alone: on Linux folders 0700, file 0600; dir, its parent and the serial
// folder must be the user's alone, see app/files/state_folder.h): written to
// a fresh temporary name, synced, then given its name without replacing
// anything, so a backup is either whole or absent and never replaces
// another. Returns the path, or an empty path with the reason in why.
// folder: FolderFor's, or by default the file's serial.
std::filesystem::path Save(const std::filesystem::path& dir, const File& file, std::string& why,
                           const std::string& folder = {});

// What is wrong with a backup file.
enum class Fault {
    None,
    Unreadable,  // cannot be opened or read
    Foreign,     // not a settings backup of this tool (size or magic)
    Damaged,     // a settings backup, but its checksum, version, places or records do not hold
};

// Reads and checks a backup: the file's size, magic, checksum, format version
// and record places, then the expert record's tag and sum and the lens
// table's tag. On a fault, why says what failed.
Fault Load(const std::filesystem::path& path, File& file, std::string& why);

// A header whose entries the update's lens check keeps: the right tag and a
// layout this tool reads. A wrong tag (an erased table too) has the check
// re-initialise the table, and a newer layout has it empty the table.
bool LensHeaderSound(const sa_eeprom_lens_info_tbl_t& table);
// Entries in use as the table's count says (bit 7: all, which is 10 in the
// older layouts and 30 in today's; never more than the layout holds).
int LensEntriesInUse(const sa_eeprom_lens_info_tbl_t& table);
// An entry of 22 bytes of 0xFF.
bool LensEntryEmpty(const sa_eeprom_lens_info_t& entry);
// An entry that is neither empty nor carries a sound check byte.
bool LensEntryDamaged(const sa_eeprom_lens_info_t& entry);

// The serial text of a file, never past its 16 bytes, as PrintableText.
std::string SerialOf(const File& file);
// text with every byte outside printable ASCII shown as '?': what a file or
// an adapter holds never reaches a terminal as a control sequence.
std::string PrintableText(const std::string& text);
// "2026-12-14 15:45:09 UTC".
std::string TimeText(int64_t time);

// One backup found by List.
struct Listed {
    std::filesystem::path path;
    Fault fault = Fault::None;
    std::string why;
    File file{};
};
// Every *.rqsettings entry in the serial folders below dir (only regular
// files are read; anything else is listed as Unreadable), oldest first
// within each serial (files that are not sound last), serials in order. A
// missing dir lists nothing.
std::vector<Listed> List(const std::filesystem::path& dir);

}  // namespace settings_backup
