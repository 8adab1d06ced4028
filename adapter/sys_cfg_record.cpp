/*
 * Keeps two images of the system configuration record: the process-wide copy that callers edit,
 * and on_adapter, the bytes last known to be on the device. A successful read or write sets
 * on_adapter, and a failed write clears it. The read-back and the identity check fetch a fresh
 * record and compare it with on_adapter, so edits to the copy do not affect them. They can report
 * a match only after a read or write has succeeded.
 */
#include "adapter/sys_cfg_record.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "adapter/commands.h"
#include "adapter/msg_log.h"

sa_eeprom_sys_cfg_t sa_eeprom_sys_cfg;

namespace eeprom {

uint16_t record_sum(const void* record, std::size_t record_size, unsigned length) {
    // Keeps the unsigned subtraction below from wrapping round to a huge count.
    if (record_size <= kSumStart) return 0;
    const auto* bytes = static_cast<const unsigned char*>(record) + kSumStart;
    // For the 64-byte record at most 59 bytes are summed: a length of 59 gives min(59, 59), and a
    // length of 200 is cut to 59 as well.
    const std::size_t count = std::min<std::size_t>(length, record_size - kSumStart);
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

}  // namespace eeprom

namespace {

// The range starts behind sign, crc and length, so storing the result in crc does not change the
// sum. The length field must be set before the call, because it decides how many bytes count.
uint16_t sys_cfg_sum(const sa_eeprom_sys_cfg_t& cfg) {
    return eeprom::record_sum(&cfg, sizeof cfg, cfg.length);
}

bool record_sound(const sa_eeprom_sys_cfg_t& cfg) {
    return cfg.sign == SA_EEPROM_SYS_CFG_SIGN && cfg.length >= SA_EEPROM_SYS_CFG_MIN_LENGTH &&
           cfg.length <= SA_EEPROM_SYS_CFG_LENGTH && cfg.crc == sys_cfg_sum(cfg);
}

// What the adapter held carries, as far as the tool knows (see the header).
std::optional<sa_eeprom_sys_cfg_t> on_adapter;

}  // namespace

void sa_eeprom_sys_cfg_init(hid_device* /*dev*/, uint32_t release_ver, uint16_t app_ver) {
    static constexpr char kDefaultSerial[] = "000000000000";
    static_assert(sizeof kDefaultSerial <= SA_EEPROM_SERIAL_LEN);

    // Also zeroes the reserved bytes, both image checksums and the serial's tail; on_adapter is
    // not touched.
    std::memset(&sa_eeprom_sys_cfg, 0, sizeof sa_eeprom_sys_cfg);
    sa_eeprom_sys_cfg.sign = SA_EEPROM_SYS_CFG_SIGN;
    sa_eeprom_sys_cfg.length = SA_EEPROM_SYS_CFG_LENGTH;
    sa_eeprom_sys_cfg.ver = SA_EEPROM_SYS_CFG_VER;
    sa_eeprom_sys_cfg.release_ver = release_ver;
    sa_eeprom_sys_cfg.app_ver = app_ver;
    std::memcpy(sa_eeprom_sys_cfg.serial, kDefaultSerial, sizeof kDefaultSerial);
    sa_eeprom_sys_cfg.crc = sys_cfg_sum(sa_eeprom_sys_cfg);
}

bool sa_eeprom_sys_cfg_upgrade_v1() {
    if (sa_eeprom_sys_cfg.ver != SA_EEPROM_SYS_CFG_VER_V1) return false;
    sa_eeprom_sys_cfg_log("sa_eeprom_sys_cfg,Read V1", eeprom::kStylePlain);
    // The old layout's checksum range differs; the record is trusted as read
    // and gets a fresh sum over the current range.
    sa_eeprom_sys_cfg.ver = SA_EEPROM_SYS_CFG_VER;
    sa_eeprom_sys_cfg.length = SA_EEPROM_SYS_CFG_LENGTH;
    sa_eeprom_sys_cfg.crc = sys_cfg_sum(sa_eeprom_sys_cfg);
    return true;
}

int sa_eeprom_sys_cfg_read(hid_device* dev) {
    const int res = eeprom::read_record(dev, sa_eeprom_sys_cfg, eeprom::kSysCfgAddr);
    if (res < 0) return res;
    // Taken before the upgrade, because that changes only the copy: a layout-1 device still holds
    // ver 1, and an image with ver 3 would no longer match it.
    on_adapter = sa_eeprom_sys_cfg;
    sa_eeprom_sys_cfg_upgrade_v1();
    return res;
}

int sa_eeprom_sys_cfg_check() {
    if (record_sound(sa_eeprom_sys_cfg)) return 0;
    sa_eeprom_sys_cfg_log("sa_eeprom_sys_cfg Check NG", eeprom::kStyleError);
    return -1;
}

int sa_eeprom_sys_cfg_write(hid_device* dev) {
    // Callers may therefore change fields without updating crc themselves. It has to precede the
    // log line and the transfer, which both use the new value.
    sa_eeprom_sys_cfg.crc = sys_cfg_sum(sa_eeprom_sys_cfg);
    sa_eeprom_sys_cfg_log("sa_eeprom_sys_cfg Write", eeprom::kStylePlain);
    const int res = sa_write_eeprom(dev, reinterpret_cast<unsigned char*>(&sa_eeprom_sys_cfg),
                                    eeprom::kSysCfgAddr, sizeof sa_eeprom_sys_cfg);
    if (res < 0) my_wxMessageBox("sa_eeprom_sys_cfg_write() NG", "sa_eeprom", eeprom::kStyleError);
    // A write that failed may have reached the adapter or not.
    if (res < 0)
        on_adapter.reset();
    else
        on_adapter = sa_eeprom_sys_cfg;
    return res;
}

int sa_eeprom_sys_cfg_verify(hid_device* dev) {
    sa_eeprom_sys_cfg_t found;
    const int res = eeprom::read_record(dev, found, eeprom::kSysCfgAddr);
    if (res < 0) return res;
    // Compares all 64 bytes, including the fields that the identity check leaves out. With nothing
    // known, as after a failed write, the answer is 1.
    return on_adapter && std::memcmp(&found, &*on_adapter, sizeof found) == 0 ? 0 : 1;
}

// The result runs opposite to sa_eeprom_sys_cfg_verify: here 1 means a match, there 0 does.
int sa_eeprom_sys_cfg_same_adapter(hid_device* dev) {
    sa_eeprom_sys_cfg_t found;
    const int res = eeprom::read_record(dev, found, eeprom::kSysCfgAddr);
    if (res < 0) return res;
    // Tested after the read, so a device that does not answer gives a negative result even when
    // there is no known record.
    if (!on_adapter) return 0;
    return sa_eeprom_sys_cfg_same_identity(found, *on_adapter) ? 1 : 0;
}

// Only found has to be sound; known is used as it stands. For example, flags going from 3 to 0
// still matches once crc fits the new bytes, while a different app_ver does not.
bool sa_eeprom_sys_cfg_same_identity(const sa_eeprom_sys_cfg_t& found, const sa_eeprom_sys_cfg_t& known) {
    // The adapter's firmware may change flags, fw_state, app_sectors and the
    // two image checksums (at a reboot, say) and keeps the sum right; what
    // only this tool writes must be as it left it.
    return record_sound(found) && found.sign == known.sign && found.length == known.length &&
           found.ver == known.ver && found.app_ver == known.app_ver && found.release_ver == known.release_ver &&
           std::memcmp(found.serial, known.serial, sizeof found.serial) == 0;
}

wxString sa_eeprom_serial_text(const sa_eeprom_sys_cfg_t& cfg) {
    wxString text;
    // The index test comes first, so a serial without a NUL stops after 16 bytes. The bytes 'A',
    // 0x07, 'B', 0 give "A?B".
    for (std::size_t i = 0; i < SA_EEPROM_SERIAL_LEN && cfg.serial[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(cfg.serial[i]);
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

wxString sa_eeprom_sys_cfg_text() {
    const sa_eeprom_sys_cfg_t& cfg = sa_eeprom_sys_cfg;
    // The values must stay in the order of the format; length 59 and ver 3 come out as "59,3". The
    // braces widen the small fields to the types that %x and %d expect.
    return wxString::Format(
        "sign=%x,crc=0x%04x,%d,%d,0x%04x,0x%08x,%s,0x%08x,0x%02x,0x%02x,%d,0x%02x,0x%08x",
        unsigned{cfg.sign}, unsigned{cfg.crc}, int{cfg.length}, int{cfg.ver}, unsigned{cfg.app_ver},
        unsigned{cfg.release_ver}, sa_eeprom_serial_text(cfg), unsigned{cfg.app_chksum},
        unsigned{cfg.flags}, unsigned{cfg.fw_state}, int{cfg.app_sectors}, unsigned{cfg.reserved},
        unsigned{cfg.boot_chksum});
}

// Formats the copy as it is at the call, so the upgrade's line shows the old layout and the
// write's line the new crc.
void sa_eeprom_sys_cfg_log(const wxString& caption, long style) {
    my_wxMessageBox(sa_eeprom_sys_cfg_text(), caption, style);
}
