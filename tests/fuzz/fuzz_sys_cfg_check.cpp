// System configuration record from arbitrary bytes: the check never changes
// the copy and passes exactly the sound records; the layout-1 upgrade always
// yields a record that passes when its tag is right; the log text and the
// serial text stay within the record; a write sums within the record.
#include <cstddef>
#include <cstdint>

#include "adapter/sys_cfg_record.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = fuzz::record_from<sa_eeprom_sys_cfg_t>(data, size, 0x00);
    // A byte past the record asks for a matching sum, so that sound records
    // and their neighbours are explored as well as random ones.
    if (size > sizeof input && (data[sizeof input] & 1))
        input.crc = static_cast<uint16_t>(fuzz::sum_from_5(input, input.length));
    sa_eeprom_sys_cfg = input;

    const int res = sa_eeprom_sys_cfg_check();
    FUZZ_REQUIRE(res == 0 || res == -1);
    FUZZ_REQUIRE(fuzz::same_bytes(sa_eeprom_sys_cfg, input));
    const bool sound = input.sign == 0xF423 && input.length >= 34 && input.length <= 59 &&
                       input.crc == fuzz::sum_from_5(input, input.length);
    FUZZ_REQUIRE((res == 0) == sound);

    const wxString serial = sa_eeprom_serial_text(input);
    FUZZ_REQUIRE(serial.length() <= 16);
    FUZZ_REQUIRE(serial.IsAscii());
    const wxString text = sa_eeprom_sys_cfg_text();
    FUZZ_REQUIRE(text.Find(serial) != wxNOT_FOUND);

    const bool upgraded = sa_eeprom_sys_cfg_upgrade_v1();
    FUZZ_REQUIRE(upgraded == (input.ver == 1));
    if (upgraded) FUZZ_REQUIRE((sa_eeprom_sys_cfg_check() == 0) == (input.sign == 0xF423));

    // No device: the transfer fails at once, the sum is still recomputed.
    sa_eeprom_sys_cfg = input;
    FUZZ_REQUIRE(sa_eeprom_sys_cfg_write(nullptr) < 0);
    FUZZ_REQUIRE(sa_eeprom_sys_cfg.crc == fuzz::sum_from_5(input, input.length));
    FUZZ_REQUIRE(sa_eeprom_sys_cfg.length == input.length);
    return 0;
}
