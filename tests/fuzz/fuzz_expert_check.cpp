// Expert settings record from arbitrary bytes: wrong tag or sum leave the
// copy alone (result 2); a repair (result 1) always yields a record that the
// next check passes; a pass (result 0) is a sound current-layout record; the
// version check alone always ends in layout 1 with its settings kept.
#include <cstddef>
#include <cstdint>

#include "adapter/expert_record.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = fuzz::record_from<sa_eeprom_expert_t>(data, size, 0xFF);
    // A byte past the record asks for a matching sum (see fuzz_sys_cfg_check).
    if (size > sizeof input && (data[sizeof input] & 1))
        input.crc = static_cast<uint16_t>(fuzz::sum_from_5(input, input.length));

    sa_eeprom_expert = input;
    const int ver_res = sa_eeprom_expert_ver_check();
    FUZZ_REQUIRE(ver_res == (input.ver == 1 ? 0 : -1));
    FUZZ_REQUIRE(sa_eeprom_expert.ver == 1);
    FUZZ_REQUIRE(sa_eeprom_expert.booster == input.booster);
    if (ver_res == 0) FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_expert, input));

    sa_eeprom_expert = input;
    const int res = sa_eeprom_expert_check();
    FUZZ_REQUIRE(res >= 0 && res <= 2);
    switch (res) {
    case 0:
        FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_expert, input));
        FUZZ_REQUIRE(input.sign == 0xF158 && input.ver == 1 && input.length <= 5);
        FUZZ_REQUIRE(input.crc == fuzz::sum_from_5(input, input.length));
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
