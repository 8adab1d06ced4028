// Lens information table from arbitrary bytes: a wrong tag leaves it alone;
// a pass changes nothing; a layout change ends in layout 3; entries outside
// the counted range are never touched; an examined entry whose check byte was
// valid keeps its bytes (only focus data below 500 is invalidated), any other
// is wiped; and a second check changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adapter/lens_table.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool all_ff(const sa_eeprom_lens_info_t& e) {
    const auto* b = reinterpret_cast<const unsigned char*>(&e);
    for (std::size_t i = 0; i < sizeof e; ++i)
        if (b[i] != 0xFF) return false;
    return true;
}

// The check byte worked out here rather than by the code under test: XOR of
// bytes 0 to 19.
uint8_t xor_0_to_19(const sa_eeprom_lens_info_t& e) {
    const auto* b = reinterpret_cast<const unsigned char*>(&e);
    uint8_t x = 0;
    for (std::size_t i = 0; i < 20; ++i) x ^= b[i];
    return x;
}

// What the check must make of an examined entry. A user's stored lens (valid
// check byte) is kept byte for byte, except that focus data below 500 is
// invalidated under a renewed check byte; only a damaged entry is wiped.
sa_eeprom_lens_info_t examined(const sa_eeprom_lens_info_t& in) {
    sa_eeprom_lens_info_t e = in;
    if (xor_0_to_19(in) != in.crc) {
        std::memset(&e, 0xFF, sizeof e);
        return e;
    }
    if (in.focus_range < 500) {
        e.focus_range = -1;
        e.focus_distance[0] = 0xFFFF;
        e.focus_distance[1] = 0xFFFF;
        e.crc = xor_0_to_19(e);
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = fuzz::record_from<sa_eeprom_lens_info_tbl_t>(data, size, 0xFF);
    // Four bytes past the table pick entries whose check byte is made valid,
    // so that the focus data of stored lenses is explored too.
    if (size >= sizeof input + 4) {
        uint32_t valid_mask;
        std::memcpy(&valid_mask, data + sizeof input, sizeof valid_mask);
        for (std::size_t i = 0; i < 30; ++i)
            if (valid_mask & (1u << i)) input.lens[i].crc = xor_0_to_19(input.lens[i]);
    }

    sa_eeprom_lens_info_all = input;
    const int res = sa_eeprom_lens_info_check();
    const sa_eeprom_lens_info_tbl_t& out = sa_eeprom_lens_info_all;
    FUZZ_REQUIRE(res >= 0 && res <= 2);

    if (input.sign != 0x4523) {
        FUZZ_REQUIRE(res == 2);
        FUZZ_REQUIRE(fuzz::same_bytes(out, input));
        return 0;
    }
    FUZZ_REQUIRE(res != 2);
    FUZZ_REQUIRE(out.ver == 3 && out.sign == 0x4523);
    if (res == 0) FUZZ_REQUIRE(fuzz::same_bytes(out, input));

    if (input.ver != 3) {
        FUZZ_REQUIRE(res == 1);
        const std::size_t kept = input.ver < 3 ? 10 : 0;
        for (std::size_t i = 0; i < 30; ++i) {
            if (i < kept) FUZZ_REQUIRE(fuzz::same_bytes(out.lens[i], input.lens[i]));
            else FUZZ_REQUIRE(all_ff(out.lens[i]));
        }
    } else {
        const std::size_t n = (input.count & 0x80) ? 30 : (input.count > 30 ? 30 : input.count);
        FUZZ_REQUIRE(out.count == input.count && out.reserved == input.reserved);
        // A wrong check byte or focus data below 500 is a repair, even focus
        // data that an earlier check already invalidated (-1).
        bool repaired = false;
        for (std::size_t i = 0; i < 30; ++i) {
            const sa_eeprom_lens_info_t& e = out.lens[i];
            if (i >= n) {
                FUZZ_REQUIRE(fuzz::same_bytes(e, input.lens[i]));
                continue;
            }
            FUZZ_REQUIRE(fuzz::same_bytes(e, examined(input.lens[i])));
            repaired = repaired || xor_0_to_19(input.lens[i]) != input.lens[i].crc || input.lens[i].focus_range < 500;
        }
        FUZZ_REQUIRE(res == (repaired ? 1 : 0));
    }

    // A repaired table is stable: checking it again changes nothing.
    const sa_eeprom_lens_info_tbl_t once = out;
    const int again = sa_eeprom_lens_info_check();
    FUZZ_REQUIRE(again == 0 || again == 1);
    if (input.ver == 3) FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_lens_info_all, once));
    return 0;
}
