/*
 * Moves the expert settings between the adapter and one shared record in memory, and judges or
 * repairs that record. A read comes first, then the check, whose result tells the caller to use
 * the record, write it back or rebuild it with init. Check and init work in memory alone, so their
 * changes reach the adapter through a later write, which verify can then confirm.
 */
#include "adapter/expert_record.h"

#include <cstring>

#include "adapter/commands.h"
#include "adapter/msg_log.h"

const uint8_t sa_eeprom_booster_val[2] = {0x00, 0x08};

sa_eeprom_expert_t sa_eeprom_expert;

namespace {

uint16_t expert_sum(const sa_eeprom_expert_t& rec) {
    return eeprom::record_sum(&rec, sizeof rec, rec.length);
}

void to_current_layout(sa_eeprom_expert_t& rec) {
    rec.ver = SA_EEPROM_EXPERT_VER;
    rec.length = SA_EEPROM_EXPERT_LENGTH;
    // Last, because the sum depends on length and covers ver.
    rec.crc = expert_sum(rec);
}

}  // namespace

int sa_eeprom_expert_read(hid_device* dev) {
    return eeprom::read_record(dev, sa_eeprom_expert, eeprom::kExpertAddr);
}

int sa_eeprom_expert_write(hid_device* dev) {
    sa_eeprom_expert.crc = expert_sum(sa_eeprom_expert);
    sa_eeprom_sys_cfg_log("sa_eeprom_expert Write", eeprom::kStylePlain);
    const int res = sa_write_eeprom(dev, reinterpret_cast<unsigned char*>(&sa_eeprom_expert),
                                    eeprom::kExpertAddr, sizeof sa_eeprom_expert);
    if (res < 0) my_wxMessageBox("sa_eeprom_expert_write() NG", "sa_eeprom", eeprom::kStyleError);
    return res;
}

int sa_eeprom_expert_verify(hid_device* dev) {
    return eeprom::verify_record(dev, sa_eeprom_expert, eeprom::kExpertAddr);
}

int sa_eeprom_expert_ver_check() {
    sa_eeprom_expert_t& rec = sa_eeprom_expert;
    if (rec.ver == SA_EEPROM_EXPERT_VER) return 0;
    if (rec.ver == 0) {
        // The earliest layout had no focus delta or AV offset.
        rec.focus_delta = 0;
        rec.avtv_offset = 0;
    }
    // A version above 1 also ends up here and is relabelled as 1 with its field values kept; only
    // version 0 has fields cleared.
    to_current_layout(rec);
    return -1;
}

int sa_eeprom_expert_check() {
    sa_eeprom_expert_t& rec = sa_eeprom_expert;
    if (rec.sign != SA_EEPROM_EXPERT_SIGN) {
        sa_eeprom_sys_cfg_log("sa_eeprom_expert Check NG", eeprom::kStyleError);
        return 2;
    }
    // Layout comes before the sum: a conversion has just recomputed crc, so a converted record
    // returns 1 without the comparison below.
    if (sa_eeprom_expert_ver_check() == -1) return 1;
    if (rec.crc != expert_sum(rec)) {
        sa_eeprom_sys_cfg_log("sa_eeprom_expert Check NG", eeprom::kStyleError);
        return 2;
    }
    if (rec.length > SA_EEPROM_EXPERT_LENGTH) {
        rec.length = SA_EEPROM_EXPERT_LENGTH;
        return 1;
    }
    return 0;
}

void sa_eeprom_expert_init() {
    std::memset(&sa_eeprom_expert, 0, sizeof sa_eeprom_expert);
    sa_eeprom_expert.sign = SA_EEPROM_EXPERT_SIGN;
    sa_eeprom_expert.length = SA_EEPROM_EXPERT_LENGTH;
    to_current_layout(sa_eeprom_expert);
}
