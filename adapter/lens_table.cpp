#include "adapter/lens_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/transport.h"

sa_eeprom_lens_info_tbl_t sa_eeprom_lens_info_all;

void sa_eeprom_lens_info_reset(sa_eeprom_lens_info_tbl_t& tbl) {
    std::memset(&tbl, 0xFF, sizeof tbl);
    tbl.ver = SA_EEPROM_LENS_INFO_VER;
    tbl.sign = SA_EEPROM_LENS_INFO_SIGN;
    tbl.count = 0;
}

namespace {

constexpr uint16_t kNoFocusData = 0xFFFF;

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

namespace {

// The adapter stores a write one 64-byte report at a time, so a cut between
// two reports keeps the first and loses the rest. The check rewrites an
// entry's focus words together with its check byte (offsets 14 to 20); a
// report ending between them would leave an entry that passed its check
// failing it, and the next update would wipe the lens. Nor may the 0xFF
// filler of a short last block land inside the table: an adapter may store
// it, and a cut before the next command would leave it there.
//
// So the table goes out in commands of whole blocks, no block ending inside
// those seven bytes of any entry; where one would, the command ends a block
// earlier and the next starts a few bytes before that end, rewriting them with
// the same values, so that its own blocks end elsewhere. Only the last
// command has a short block, and its filler lies past the table.
constexpr unsigned kTableSize = sizeof(sa_eeprom_lens_info_tbl_t);
constexpr unsigned kFirstEntry = offsetof(sa_eeprom_lens_info_tbl_t, lens);
constexpr unsigned kEntry = sizeof(sa_eeprom_lens_info_t);
constexpr unsigned kRewrittenFrom = offsetof(sa_eeprom_lens_info_t, focus_range);
constexpr unsigned kRewrittenTo = offsetof(sa_eeprom_lens_info_t, crc) + 1;
static_assert(kRewrittenTo - kRewrittenFrom <= cmd::kBlockLen);

// True when a block ending at table offset end would split the rewritten
// bytes of an entry.
constexpr bool splits_rewritten(unsigned end) {
    if (end <= kFirstEntry || end >= kTableSize) return false;
    const unsigned into = (end - kFirstEntry) % kEntry;
    return into > kRewrittenFrom && into < kRewrittenTo;
}

struct TableCommand {
    unsigned from;
    unsigned to;
};

// Calls emit(index, from, to) for each command in order; returns their number.
template <typename Emit>
constexpr unsigned plan_table_commands(Emit emit) {
    unsigned n = 0;
    for (unsigned from = 0;;) {
        unsigned end = from;
        while (end + cmd::kBlockLen < kTableSize && !splits_rewritten(end + cmd::kBlockLen)) end += cmd::kBlockLen;
        if (end + cmd::kBlockLen >= kTableSize) {
            emit(n++, from, kTableSize);
            return n;
        }
        emit(n++, from, end);
        unsigned next = end;
        while (splits_rewritten(next + cmd::kBlockLen)) --next;
        from = next;
    }
}

constexpr unsigned kTableCommands = plan_table_commands([](unsigned, unsigned, unsigned) {});

constexpr std::array<TableCommand, kTableCommands> table_commands() {
    std::array<TableCommand, kTableCommands> commands{};
    plan_table_commands([&](unsigned i, unsigned from, unsigned to) { commands[i] = {from, to}; });
    return commands;
}
constexpr std::array<TableCommand, kTableCommands> kCommands = table_commands();

// Every command but the last is whole blocks, every block of every command
// ends outside the rewritten bytes, and the commands cover the table.
constexpr bool plan_is_sound() {
    unsigned covered = 0;
    for (unsigned i = 0; i < kTableCommands; ++i) {
        const TableCommand c = kCommands[i];
        if (c.from > covered || c.to <= covered) return false;
        const bool last = i + 1 == kTableCommands;
        if (!last && (c.to - c.from) % cmd::kBlockLen != 0) return false;
        for (unsigned end = c.from + cmd::kBlockLen; end < c.to; end += cmd::kBlockLen)
            if (splits_rewritten(end)) return false;
        if (splits_rewritten(c.to)) return false;
        covered = c.to;
    }
    return covered == kTableSize;
}
static_assert(plan_is_sound());
static_assert(kTableCommands == 2 && kCommands[0].from == 0 && kCommands[0].to == 512 && kCommands[1].from == 506 &&
                  kCommands[1].to == kTableSize,
              "the table goes out as [0, 512) and [506, 666)");

}  // namespace

int sa_eeprom_lens_info_write(hid_device* dev) {
    auto* table = reinterpret_cast<unsigned char*>(&sa_eeprom_lens_info_all);

    // The table goes out whole or not at all, as one record does.
    TransportStopShield whole_table;
    if (thread_stop) return -1;
    for (unsigned i = 0; i < kTableCommands; ++i) {
        // The adapter takes no command while it commits the last write.
        if (i > 0) SA_SLEEP(eeprom::kCommitPauseMs);
        const TableCommand c = kCommands[i];
        const int res = sa_write_eeprom(dev, table + c.from, eeprom::kLensInfoAddr + c.from, c.to - c.from);
        if (res < 0) return res;
    }
    return 0;
}

int sa_eeprom_lens_info_verify(hid_device* dev) {
    return eeprom::verify_record(dev, sa_eeprom_lens_info_all, eeprom::kLensInfoAddr);
}

int sa_eeprom_lens_info_init(hid_device* dev) {
    sa_eeprom_lens_info_reset(sa_eeprom_lens_info_all);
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
    sa_eeprom_lens_info_reset(tbl);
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
