// Expert settings record from arbitrary bytes: wrong tag or sum leave the
// copy alone (result 2); another layout is brought to layout 1 (result 1) and
// then passes the next check; a sound current-layout record passes (result 0)
// with every setting kept, and only such a record passes; the version check
// alone always ends in layout 1 with its settings kept.
#include <cstddef>
#include <cstdint>

#include "adapter/expert_record.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = fuzz::record_from<sa_eeprom_expert_t>(data, size, 0xFF);
    // A byte past the record asks for the right tag and layout (bit 1) and a
    // matching sum (bit 0), so that sound records are explored as often as
    // random ones.
    if (size > sizeof input && (data[sizeof input] & 2)) {
        input.sign = 0xF158;
        input.ver = 1;
    }
    if (size > sizeof input && (data[sizeof input] & 1))
        input.crc = static_cast<uint16_t>(fuzz::sum_from_5(input, input.length));

    sa_eeprom_expert = input;
    const int ver_res = sa_eeprom_expert_ver_check();
    FUZZ_REQUIRE(ver_res == (input.ver == 1 ? 0 : -1));
    FUZZ_REQUIRE(sa_eeprom_expert.ver == 1);
    FUZZ_REQUIRE(sa_eeprom_expert.booster == input.booster && sa_eeprom_expert.reserved == input.reserved);
    if (ver_res == 0) FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_expert, input));
    // Layout 0 had no focus delta nor AV offset; a newer layout keeps them.
    if (input.ver == 0) FUZZ_REQUIRE(sa_eeprom_expert.focus_delta == 0 && sa_eeprom_expert.avtv_offset == 0);
    if (input.ver >= 2)
        FUZZ_REQUIRE(sa_eeprom_expert.focus_delta == input.focus_delta &&
                     sa_eeprom_expert.avtv_offset == input.avtv_offset);

    sa_eeprom_expert = input;
    const int res = sa_eeprom_expert_check();
    FUZZ_REQUIRE(res >= 0 && res <= 2);
    // Tag first, then the layout, then the sum. A length above 5 with layout 1
    // may pass or not, as long as the sum never reads past the record.
    const bool sum_matches = input.crc == fuzz::sum_from_5(input, input.length);
    if (input.sign != 0xF158) FUZZ_REQUIRE(res == 2);
    else if (input.ver != 1) FUZZ_REQUIRE(res == 1);
    else if (input.length <= 5) FUZZ_REQUIRE(res == (sum_matches ? 0 : 2));
    switch (res) {
    case 0:
        FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_expert, input));
        FUZZ_REQUIRE(input.sign == 0xF158 && input.ver == 1 && input.length <= 5);
        FUZZ_REQUIRE(sum_matches);
        break;
    case 1:
        FUZZ_REQUIRE(sa_eeprom_expert.ver == 1 && sa_eeprom_expert.length == 5);
        FUZZ_REQUIRE(sa_eeprom_expert_check() == 0);
        break;
    case 2:
        FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_expert, input));
        break;
    }

    sa_eeprom_expert = input;
    FUZZ_REQUIRE(sa_eeprom_expert_write(nullptr) < 0);
    FUZZ_REQUIRE(sa_eeprom_expert.crc == fuzz::sum_from_5(input, input.length));
    return 0;
}
