#include "adapter/lens_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/transport.h"

sa_eeprom_lens_info_tbl_t sa_eeprom_lens_info_all;

namespace {

constexpr uint16_t kNoFocusData = 0xFFFF;

void reset_table(sa_eeprom_lens_info_tbl_t& tbl) {
    std::memset(&tbl, 0xFF, sizeof tbl);
    tbl.ver = SA_EEPROM_LENS_INFO_VER;
    tbl.sign = SA_EEPROM_LENS_INFO_SIGN;
    tbl.count = 0;
}

// Entries the check looks at: bit 7 means all of them, and a count past the
// table's end is cut at its last entry.
std::size_t entries_in_use(uint8_t count) {
    if (count & SA_EEPROM_LENS_INFO_COUNT_ALL) return SA_EEPROM_LENS_INFO_ENTRIES;
    return std::min<std::size_t>(count, SA_EEPROM_LENS_INFO_ENTRIES);
}

}  // namespace

uint8_t sa_eeprom_lens_entry_crc(const sa_eeprom_lens_info_t& entry) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
    uint8_t crc = 0;
    for (std::size_t i = 0; i < SA_EEPROM_LENS_CRC_SPAN; ++i) crc ^= bytes[i];
    return crc;
}

int sa_eeprom_lens_info_read(hid_device* dev) {
    return eeprom::read_record(dev, sa_eeprom_lens_info_all, eeprom::kLensInfoAddr);
}

// The adapter stores a write one 64-byte report at a time, so a cut between
// two reports keeps the first and loses the rest. The check rewrites an
// entry's focus words together with its check byte (offsets 14 to 20); a
// report ending between them would leave an entry that passed its check
// failing it, and the next update would wipe the lens. Such a report is cut
// short before the focus words and the write goes on with a new command.
int sa_eeprom_lens_info_write(hid_device* dev) {
    auto* table = reinterpret_cast<unsigned char*>(&sa_eeprom_lens_info_all);
    constexpr unsigned kSize = sizeof sa_eeprom_lens_info_all;
    constexpr unsigned kFirstEntry = offsetof(sa_eeprom_lens_info_tbl_t, lens);
    constexpr unsigned kEntry = sizeof(sa_eeprom_lens_info_t);
    constexpr unsigned kRewrittenFrom = offsetof(sa_eeprom_lens_info_t, focus_range);
    constexpr unsigned kRewrittenTo = offsetof(sa_eeprom_lens_info_t, crc) + 1;
    static_assert(kRewrittenTo - kRewrittenFrom <= cmd::kBlockLen);

    // The table goes out whole or not at all, as one record does.
    TransportStopShield whole_table;
    if (thread_stop) return -1;
    unsigned from = 0;
    for (unsigned end = 0; end < kSize;) {
        end = std::min(end + cmd::kBlockLen, kSize);
        if (end == kSize || end <= kFirstEntry) continue;
        const unsigned into = (end - kFirstEntry) % kEntry;
        if (into <= kRewrittenFrom || into >= kRewrittenTo) continue;
        end -= into - kRewrittenFrom;
        const int res = sa_write_eeprom(dev, table + from, eeprom::kLensInfoAddr + from, end - from);
        if (res < 0) return res;
        from = end;
    }
    return sa_write_eeprom(dev, table + from, eeprom::kLensInfoAddr + from, kSize - from);
}

int sa_eeprom_lens_info_init(hid_device* dev) {
    reset_table(sa_eeprom_lens_info_all);
    return sa_eeprom_lens_info_write(dev);
}

int sa_eeprom_lens_info_ver_check() {
    sa_eeprom_lens_info_tbl_t& tbl = sa_eeprom_lens_info_all;
    if (tbl.ver == SA_EEPROM_LENS_INFO_VER) return 0;
    if (tbl.ver < SA_EEPROM_LENS_INFO_VER) {
        // The older layouts held ten entries; keep them, empty the rest.
        std::memset(&tbl.lens[SA_EEPROM_LENS_INFO_OLD_ENTRIES], 0xFF,
                    sizeof tbl.lens - SA_EEPROM_LENS_INFO_OLD_ENTRIES * sizeof tbl.lens[0]);
        tbl.ver = SA_EEPROM_LENS_INFO_VER;
        tbl.sign = SA_EEPROM_LENS_INFO_SIGN;
        if (tbl.count & SA_EEPROM_LENS_INFO_COUNT_ALL) tbl.count = SA_EEPROM_LENS_INFO_OLD_ENTRIES;
        return -1;
    }
    // A newer layout cannot be read by this tool.
    reset_table(tbl);
    return -1;
}

int sa_eeprom_lens_info_check() {
    sa_eeprom_lens_info_tbl_t& tbl = sa_eeprom_lens_info_all;
    if (tbl.sign != SA_EEPROM_LENS_INFO_SIGN) {
        sa_eeprom_sys_cfg_log("sa_eeprom_lens_info_check Check NG", eeprom::kStyleError);
        return 2;
    }
    if (sa_eeprom_lens_info_ver_check() == -1) return 1;

    const std::size_t n = entries_in_use(tbl.count);
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
        sa_eeprom_lens_info_t& entry = tbl.lens[i];
        bool wiped = false;
        if (sa_eeprom_lens_entry_crc(entry) != entry.crc) {
            std::memset(&entry, 0xFF, sizeof entry);
            wiped = true;
            changed = true;
        }
        if (entry.focus_range < SA_EEPROM_LENS_MIN_FOCUS_RANGE) {
            entry.focus_range = static_cast<int16_t>(kNoFocusData);
            entry.focus_distance[0] = kNoFocusData;
            entry.focus_distance[1] = kNoFocusData;
            if (!wiped) entry.crc = sa_eeprom_lens_entry_crc(entry);
            changed = true;
        }
    }
    return changed ? 1 : 0;
}
